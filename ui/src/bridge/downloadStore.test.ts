import { afterEach, describe, expect, it } from 'vitest';
import { acceptsUpdate, downloadStatusLabel, DownloadStore, DOWNLOAD_EVENTS } from './downloadStore';
import type { DownloadJob } from './commands';
import { FakeHost, installHost } from '../../tests/support/fakeHost';

const job = (over: Partial<DownloadJob>): DownloadJob => ({ id: 'a', tool_slug: 'download-youtube-mp4', status: 'downloading', ...over });
const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => installHost(undefined));

describe('merge rule', () => {
  it.each([
    ['no held job', undefined, job({ revision: 1 }), true],
    ['lower revision', job({ revision: 6 }), job({ revision: 5 }), false],
    ['same revision, earlier updated_at', job({ revision: 6, updated_at: 100 }), job({ revision: 6, updated_at: 99 }), false],
    ['same revision, same updated_at', job({ revision: 6, updated_at: 100 }), job({ revision: 6, updated_at: 100 }), true],
    ['higher revision, earlier stamp', job({ revision: 6, updated_at: 100 }), job({ revision: 7, updated_at: 1 }), true],
    ['terminal held, active incoming', job({ status: 'completed', revision: 3 }), job({ status: 'downloading', revision: 9 }), false],
    ['terminal held, terminal incoming', job({ status: 'cancelled', revision: 3 }), job({ status: 'failed', revision: 4 }), true],
    ['missing revisions, created_at stamps', job({ created_at: 10 }), job({ created_at: 9 }), false],
  ])('%s', (_name, held, incoming, expected) => {
    expect(acceptsUpdate(held, incoming)).toBe(expected);
  });
});

describe('DownloadStore', () => {
  it('keeps its snapshot by identity until something changes', () => {
    const s = new DownloadStore();
    s.receive(job({ id: 'a', revision: 1, updated_at: 1 }));
    const first = s.snapshot();
    expect(s.snapshot()).toBe(first);
    s.receive(job({ id: 'a', revision: 0 })); // refused
    expect(s.snapshot()).toBe(first);
    s.receive(job({ id: 'b', revision: 1, updated_at: 5 }));
    expect(s.snapshot()).not.toBe(first);
    expect(s.snapshot().map((j) => j.id)).toEqual(['b', 'a']);
    expect(Object.isFrozen(s.snapshot())).toBe(true);
  });

  it('never turns a completed job back to downloading', () => {
    const s = new DownloadStore();
    s.receive(job({ status: 'completed', revision: 4, output_path: '/tmp/x.mp4' }));
    s.receive(job({ status: 'downloading', revision: 5 }));
    expect(s.job('a')!.status).toBe('completed');
  });

  it('hides a removed job until a newer copy arrives', () => {
    const s = new DownloadStore();
    s.receive(job({ status: 'failed', revision: 2 }));
    s.remove('a');
    s.remove('missing');
    expect(s.snapshot()).toEqual([]);
    s.receive(job({ status: 'failed', revision: 3 }));
    expect(s.snapshot()).toHaveLength(1);
  });

  it('answers the active job of a tool and the newest twenty', () => {
    const s = new DownloadStore();
    for (let i = 0; i < 25; i++) s.receive(job({ id: `j${i}`, updated_at: i, status: i === 3 ? 'queued' : 'completed' }));
    expect(s.activeJobForTool('download-youtube-mp4')!.id).toBe('j3');
    expect(s.activeJobForTool('other')).toBeUndefined();
    const newest = s.newest(20);
    expect(newest).toHaveLength(20);
    expect(newest[0].id).toBe('j24');
  });

  it('keeps an event that arrives while the first list is on its way', async () => {
    const host = installHost(new FakeHost())!;
    let answer: (v: DownloadJob[]) => void = () => {};
    host.reply('list_download_jobs', () => new Promise((r) => (answer = r)));
    host.reply('get_connectivity', { state: 'online', checked_at: 5, internet_ok: true, lumanto_api_ok: true });
    const s = new DownloadStore();
    const started = s.start();
    await flush();
    // The job completes and a new one appears after the host took its list.
    host.emit('lumanto://download-completed', job({ id: 'a', status: 'completed', revision: 9, updated_at: 50 }));
    host.emit('lumanto://download-created', job({ id: 'c', status: 'queued', revision: 1, updated_at: 60 }));
    answer([job({ id: 'a', status: 'downloading', revision: 8, updated_at: 40 }), job({ id: 'b', status: 'completed', revision: 2, updated_at: 10 })]);
    await started;
    expect(s.job('a')!.status).toBe('completed');
    expect(s.snapshot().map((j) => j.id)).toEqual(['c', 'a', 'b']);
    expect(s.connectivity().state).toBe('online');
  });

  it('subscribes once to every download event and connectivity', async () => {
    const host = installHost(new FakeHost())!;
    host.reply('list_download_jobs', []).reply('get_connectivity', { state: 'offline', checked_at: 1, internet_ok: false, lumanto_api_ok: false });
    const s = new DownloadStore();
    await s.start();
    await s.start();
    for (const e of DOWNLOAD_EVENTS) expect(host.listenerCount(e)).toBe(1);
    expect(host.listenerCount('lumanto://connectivity-changed')).toBe(1);
    expect(host.count('list_download_jobs')).toBe(1);
    host.emit('lumanto://connectivity-changed', { state: 'limited', checked_at: 2, internet_ok: true, lumanto_api_ok: true });
    expect(s.connectivity().state).toBe('limited');
  });

  it('does not ask for connectivity when the list fails', async () => {
    const host = installHost(new FakeHost())!;
    host.reply('list_download_jobs', () => Promise.reject('I/O: broken'));
    host.reply('get_connectivity', { state: 'online' });
    const s = new DownloadStore();
    await s.start();
    expect(host.count('get_connectivity')).toBe(0);
    expect(s.connectivity().state).toBe('unknown');
  });

  it('labels statuses, falling back to the status itself', () => {
    expect(downloadStatusLabel('merging')).toBe('Uniendo video y audio…');
    expect(downloadStatusLabel('weird')).toBe('weird');
  });
});
