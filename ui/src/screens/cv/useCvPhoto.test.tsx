import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { useCvPhoto } from './useCvPhoto';

let host: FakeHost;
const fetched = (url: string) => `data:image/jpeg;base64,${btoa(url)}`;
const asked = () => host.calls.filter((c) => c.cmd === 'get_public_image').map((c) => c.args.url);

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host = installHost(new FakeHost('main'))!;
  host.reply('get_public_image', (args: { url: string }) =>
    args.url.includes('intranet') ? Promise.reject('No se pudo cargar la imagen: destino no permitido (red local o privada)') : Promise.resolve(fetched(args.url)));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the résumé photo the page shows', () => {
  it.each([
    ['a local photo, as it is', 'data:image/jpeg;base64,AAAA', 'data:image/jpeg;base64,AAAA', []],
    ['a typed address, as the host brought it', ' https://fotos.example/yo.jpg ', fetched('https://fotos.example/yo.jpg'), ['https://fotos.example/yo.jpg']],
    ['a typed address the host refused: none', 'https://intranet.example/yo.jpg', '', ['https://intranet.example/yo.jpg']],
    ['plain http: none, never asked', 'http://fotos.example/yo.jpg', '', []],
    ['nothing', '', '', []],
  ])('%s', async (_name, typed, shown, hosts) => {
    const { result } = renderHook(() => useCvPhoto(typed));
    await act(async () => { vi.advanceTimersByTime(600); });
    await act(async () => { await Promise.resolve(); });
    expect(result.current).toBe(shown);
    expect(asked()).toEqual(hosts);
  });

  it('asks the host only for the address typing rests on', async () => {
    const { result, rerender } = renderHook(({ url }) => useCvPhoto(url), { initialProps: { url: 'https://f' } });
    for (const url of ['https://fo', 'https://fotos.example/a', 'https://fotos.example/a.jpg']) {
      await act(async () => { vi.advanceTimersByTime(100); });
      rerender({ url });
    }
    expect(result.current).toBe('');
    await act(async () => { vi.advanceTimersByTime(600); });
    await act(async () => { await Promise.resolve(); });
    expect(asked()).toEqual(['https://fotos.example/a.jpg']);
    expect(result.current).toBe(fetched('https://fotos.example/a.jpg'));
  });
});
