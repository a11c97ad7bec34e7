import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/react';
import { invoke, isHosted, listenIfHosted } from './bridge';
import { useHostEvent } from './useHostEvent';
import { JobFollower, type JobView } from './jobProgress';
import { FakeHost, installHost } from '../../tests/support/fakeHost';

const flush = () => new Promise((r) => setTimeout(r, 0));
afterEach(() => installHost(undefined));

describe('bridge', () => {
  it('knows whether it runs in the host', () => {
    expect(isHosted()).toBe(false);
    installHost(new FakeHost());
    expect(isHosted()).toBe(true);
  });

  it('rejects with the host error text', async () => {
    installHost(new FakeHost());
    // @ts-expect-error a name outside the command map does not compile
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('listenIfHosted never rejects', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    // @ts-expect-error a name outside the event map does not compile
    expect(typeof (await listenIfHosted('x', () => {}))).toBe('function');
    const h = new FakeHost();
    h.listen = () => Promise.reject('boom');
    installHost(h);
    const un = await listenIfHosted('bootstrap://progress', () => {});
    un();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('bootstrap://progress'), 'boom');
    warn.mockRestore();
  });

  it('releases a subscription that resolves after unmount', async () => {
    const host = installHost(new FakeHost())!;
    host.holdListen = true;
    function Probe() {
      useHostEvent('lumanto://job-progress', () => {});
      return null;
    }
    const r = render(<Probe />);
    r.unmount();
    host.releaseListens();
    await flush();
    expect(host.listenerCount('lumanto://job-progress')).toBe(0);
  });

  it('releases a subscription on unmount', async () => {
    const host = installHost(new FakeHost())!;
    const seen: unknown[] = [];
    function Probe() {
      useHostEvent('lumanto://shutdown-progress', (p) => seen.push(p));
      return null;
    }
    const r = render(<Probe />);
    await flush();
    host.emit('lumanto://shutdown-progress', 1);
    r.unmount();
    host.emit('lumanto://shutdown-progress', 2);
    expect(seen).toEqual([1]);
    expect(host.listenerCount('lumanto://shutdown-progress')).toBe(0);
  });
});

describe('JobFollower', () => {
  const make = () => {
    const views: JobView[] = [];
    const f = new JobFollower('compress-pdf', (v) => views.push(v));
    return { f, last: () => views[views.length - 1] };
  };

  it('follows its own job, not an older job of the same tool', () => {
    const { f, last } = make();
    f.begin('/out/a.pdf');
    f.started({ job_id: 'new' });
    f.handle({ job_id: 'old', tool_slug: 'compress-pdf', status: 'completed', progress: 100, output_paths: ['/out/old.pdf'] });
    expect(last().running).toBe(true);
    f.handle({ job_id: 'new', tool_slug: 'compress-pdf', status: 'running', progress: 40, message: 'Comprimiendo' });
    expect(last()).toMatchObject({ running: true, progress: 40, message: 'Comprimiendo' });
    f.handle({ job_id: 'new', tool_slug: 'compress-pdf', status: 'completed', progress: 100, output_paths: [] });
    expect(last()).toMatchObject({ running: false, resultPath: '/out/a.pdf' });
  });

  it('keeps events that arrive before the reply and ignores other slugs', () => {
    const { f, last } = make();
    f.begin('/out/a.pdf');
    f.handle({ job_id: 'j', tool_slug: 'merge-pdf', status: 'failed', error: 'x' });
    f.handle({ job_id: 'j', tool_slug: 'compress-pdf', status: 'failed', error: 'Archivo dañado' });
    expect(last().running).toBe(true);
    f.started({ job_id: 'j' });
    expect(last()).toMatchObject({ running: false, error: 'Archivo dañado' });
  });

  it('shows the message or "Error" when a failure has no error text', () => {
    const { f, last } = make();
    f.begin('/o.pdf');
    f.started({ job_id: 'j' });
    f.handle({ job_id: 'j', tool_slug: 'compress-pdf', status: 'failed', message: '' });
    expect(last().error).toBe('Error');
  });

  it('shows a failed run command as its error', () => {
    const { f, last } = make();
    f.begin('/o.pdf');
    f.failed('Validation: Solo se permiten archivos .pdf');
    expect(last()).toMatchObject({ running: false, error: 'Validation: Solo se permiten archivos .pdf' });
  });
});
