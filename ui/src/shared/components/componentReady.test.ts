import { describe, expect, it } from 'vitest';
import { isComponentReady } from './componentReady';

describe('component readiness', () => {
  it.each([
    [{ id: 'g', status: 'installed' }, true],
    [{ id: 'g', status: 'failed', executable_path: '/usr/bin/gs' }, false],
    [{ id: 'g', status: 'update_available', source: 'managed' }, true],
    [{ id: 'g', status: 'checking' }, false],
    [{ id: 'g', status: 'checking', executable_path: '/usr/bin/gs' }, true],
    [{ id: 'g', status: 'repair_required' }, true],
    [{ id: 'g', status: 'not_installed', source: 'system' }, false],
  ])('readiness of %j is %s', (info, ready) => {
    expect(isComponentReady(info)).toBe(ready);
  });
});
