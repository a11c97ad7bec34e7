import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../../tests/support/fakeHost';
import { renderAt } from '../../../../tests/render';
import { downloadStore } from '../../../bridge/downloadStore';
import { durationText, primaryAction, startRequest } from './panelRules';

let host: FakeHost;
const flush = () => act(async () => {});
const READY = [
  { id: 'yt-dlp', status: 'installed', executable_path: '/usr/bin/yt-dlp' },
  { id: 'ffmpeg', status: 'installed', executable_path: '/usr/bin/ffmpeg' },
];
const PROBE = {
  title: 'Clip', uploader: null, duration_seconds: 125, extractor: 'generic', id: 'x', thumbnail_url: null,
  playlist_detected: false, playlist_title: null, playlist_entries: [], playlist_total: null, playlist_truncated: false,
};
const job = (over: Record<string, unknown>) => ({
  id: 'j1', tool_slug: 'download-youtube-mp4', status: 'queued', revision: 0, updated_at: 1, created_at: 1, progress: 0, ...over,
});

beforeEach(() => {
  downloadStore.reset();
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' }).reply('list_components', READY);
  host.reply('get_download_destination', '/home/u/Descargas').reply('get_system_downloads_directory', '/home/u/Descargas');
  host.reply('probe_media_url', PROBE).reply('get_media_cookies_status', { has_cookies: false, has_session: false, path: null });
});
afterEach(() => {
  vi.useRealTimers();
  installHost(undefined);
});

describe('download panel rules', () => {
  it('maps statuses to the primary action', () => {
    expect(primaryAction(undefined, 'video').key).toBe('video.download.startVideo');
    expect(primaryAction(job({ status: 'downloading', progress: 41.6 }), 'audio')).toMatchObject({ values: { percent: 42 }, cancel: true, enabled: false });
    expect(primaryAction(job({ status: 'cancelling' }), 'video')).toMatchObject({ cancel: false, enabled: false });
    expect(primaryAction(job({ status: 'completed' }), 'video')).toMatchObject({ press: 'open', enabled: false });
    expect(primaryAction(job({ status: 'completed', output_path: '/a.mp4' }), 'video').enabled).toBe(true);
    expect(primaryAction(job({ status: 'interrupted' }), 'video').key).toBe('video.download.retry');
  });
  it('writes durations and requests', () => {
    expect(durationText(125)).toBe('2:05');
    expect(durationText(null)).toBe('');
    expect(startRequest('download-youtube-mp3', ' https://a ', '  ', 'audio', 'best')).toEqual({
      tool_slug: 'download-youtube-mp3', url: 'https://a', output_directory: null, video_quality: null,
    });
    expect(startRequest('download-youtube-mp4', 'https://a', ' /d ', 'video', 'best').video_quality).toBe('best');
  });
});

describe('download panel', () => {
  const probeTyped = async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const view = renderAt('/video/download-youtube-mp4');
    await flush();
    fireEvent.change(await screen.findByLabelText('Enlace'), { target: { value: 'https://a.example/v' } });
    await act(async () => { vi.advanceTimersByTime(700); });
    await flush();
    expect(await screen.findByText('Clip')).toBeTruthy();
    return view;
  };
  const shownImages = (container: HTMLElement) => [...container.querySelectorAll('.media-download img')].map((i) => i.getAttribute('src'));
  const judgedOrigins = () => host.calls.filter((c) => c.cmd === 'is_public_web_address').map((c) => c.args.url);

  // The host resolves the name and judges every address: a public-looking name can be refused,
  // and a loopback port the tests let stand for the public network accepted.
  it.each([
    ['https://i.ytimg.com/vi/x/mqdefault.jpg', true, true],
    ['https://127.0.0.1:8443/poster.jpg', false, false],
    ['https://192.168.1.1/cam.jpg', false, false],
    ['https://10.0.0.7/p.jpg', false, false],
    ['https://[::1]/p.jpg', false, false],
    ['https://router.local/p.jpg', false, false],
    ['https://localhost/p.jpg', false, false],
    ['https://cdn.example.com/resolves-to-loopback.jpg', false, false],
    ['https://127.0.0.1:8443/stands-for-public.jpg', true, true],
    ['http://cdn.example.com/p.jpg', true, false],
    ['https://user:pw@cdn.example.com/p.jpg', true, false],
  ])('shows the preview image %s when the host says %s: %s', async (thumbnail, isPublic, shown) => {
    host.reply('probe_media_url', { ...PROBE, thumbnail_url: thumbnail });
    host.reply('is_public_web_address', isPublic);
    const { container } = await probeTyped();
    await flush();
    expect(shownImages(container)).toEqual(shown ? [thumbnail] : []);
    const origin = new URL(thumbnail);
    const asked = origin.protocol === 'https:' && !origin.username;
    expect(judgedOrigins()).toEqual(asked ? [`${origin.origin}/`] : []);
  });

  it('loads the preview and playlist thumbnails only after the host judged their origin, asking once per origin', async () => {
    const entry = (id: string, thumbnail: string | null) => ({ id, title: `Tema ${id}`, url: `https://a.example/${id}`, duration_seconds: 60, thumbnail_url: thumbnail, uploader: null });
    host.reply('probe_media_url', {
      ...PROBE, thumbnail_url: 'https://i.ytimg.com/vi/x/0.jpg', playlist_detected: true, playlist_title: 'Lista',
      playlist_entries: [
        entry('1', 'https://i.ytimg.com/vi/1.jpg'), entry('2', 'https://intranet.example.com/2.jpg'),
        entry('3', 'https://i.ytimg.com/vi/3.jpg'), entry('4', null),
      ],
    });
    const answers: (() => void)[] = [];
    host.reply('is_public_web_address', (args: Record<string, unknown>) =>
      new Promise((resolve) => answers.push(() => resolve(args.url === 'https://i.ytimg.com/'))));
    const { container } = await probeTyped();
    fireEvent.click(screen.getByRole('button', { name: 'Playlist (4)' }));
    await flush();
    // While the host thinks: the rows and the reserved box, no image.
    expect(container.querySelectorAll('.playlist-entry')).toHaveLength(4);
    expect(container.querySelector('.media-download__slot')).not.toBeNull();
    expect(shownImages(container)).toEqual([]);
    expect(judgedOrigins()).toEqual(['https://i.ytimg.com/', 'https://intranet.example.com/']);

    await act(async () => answers.forEach((answer) => answer()));
    await flush();
    expect(shownImages(container)).toEqual(['https://i.ytimg.com/vi/x/0.jpg', 'https://i.ytimg.com/vi/1.jpg', 'https://i.ytimg.com/vi/3.jpg']);
    // The refused and the missing thumbnail keep their row's box.
    expect(container.querySelectorAll('.playlist-entry__thumb')).toHaveLength(4);

    fireEvent.click(screen.getByRole('button', { name: 'Solo este video' }));
    fireEvent.click(screen.getByRole('button', { name: 'Playlist (4)' }));
    await flush();
    expect(judgedOrigins()).toHaveLength(2);
  });

  it('shows no thumbnail when the host can\'t answer', async () => {
    host.reply('probe_media_url', { ...PROBE, thumbnail_url: 'https://i.ytimg.com/vi/x/0.jpg' });
    host.reply('is_public_web_address', () => Promise.reject('Command is_public_web_address not found'));
    const { container } = await probeTyped();
    await flush();
    expect(judgedOrigins()).toEqual(['https://i.ytimg.com/']);
    expect(shownImages(container)).toEqual([]);
    expect(screen.getByText('generic · 2:05 · Formato: MP4 · Calidad: Mejor disponible')).toBeTruthy();
  });

  it('asks for the metadata once after typing stops, then starts and follows the job', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderAt('/video/download-youtube-mp4');
    await flush();
    const input = await screen.findByLabelText('Enlace');
    fireEvent.change(input, { target: { value: 'https://a.example/v1' } });
    await act(async () => { vi.advanceTimersByTime(300); });
    fireEvent.change(input, { target: { value: 'https://a.example/v2' } });
    await act(async () => { vi.advanceTimersByTime(700); });
    await flush();
    expect(host.calls.filter((c) => c.cmd === 'probe_media_url').map((c) => c.args.url)).toEqual(['https://a.example/v2']);
    expect(await screen.findByText('Clip')).toBeTruthy();
    expect(screen.getByText('generic · 2:05 · Formato: MP4 · Calidad: Mejor disponible')).toBeTruthy();

    host.reply('start_media_download', job({}));
    fireEvent.click(screen.getByRole('button', { name: 'Descargar video' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'start_media_download')!.args.request).toEqual({
      tool_slug: 'download-youtube-mp4', url: 'https://a.example/v2', output_directory: null, video_quality: 'best',
    });
    act(() => host.emit('lumanto://download-progress', job({ status: 'downloading', progress: 38.75, revision: 2, phase_label: 'Descargando', downloaded_bytes: 1048576 })));
    expect(await screen.findByRole('button', { name: 'Descargando 39 %' })).toBeTruthy();
    expect((screen.getByLabelText('Enlace') as HTMLInputElement).disabled).toBe(true);
    host.reply('cancel_download_job', null);
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'cancel_download_job')!.args).toEqual({ id: 'j1' });
    act(() => host.emit('lumanto://download-completed', job({ status: 'completed', progress: 100, revision: 5, final_filename: 'Clip.mp4', output_path: '/d/Clip.mp4' })));
    expect(await screen.findByText('Descarga completada')).toBeTruthy();
    expect(screen.getByText('Clip.mp4')).toBeTruthy();
  });

  it('Enter in the address field starts the download', async () => {
    host.reply('start_media_download', job({}));
    renderAt('/video/download-youtube-mp4');
    await flush();
    const input = await screen.findByLabelText('Enlace');
    fireEvent.change(input, { target: { value: 'https://a.example/v3' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await flush();
    await flush();
    expect(host.calls.find((c) => c.cmd === 'start_media_download')?.args.request).toEqual({
      tool_slug: 'download-youtube-mp4', url: 'https://a.example/v3', output_directory: null, video_quality: 'best',
    });
  });

  it('shows an offline start in its own words and a blank address', async () => {
    renderAt('/music/download-youtube-mp3');
    await flush();
    fireEvent.click(await screen.findByRole('button', { name: 'Descargar audio' }));
    expect(await screen.findByText('Pega el enlace del video.')).toBeTruthy();
    host.reply('start_media_download', () => Promise.reject('NETWORK_OFFLINE'));
    fireEvent.change(screen.getByLabelText('Enlace'), { target: { value: 'notaurl' } });
    fireEvent.click(screen.getByRole('button', { name: 'Descargar audio' }));
    await flush();
    await flush();
    expect(await screen.findByText('Sin conexión a internet. Conéctate para descargar.')).toBeTruthy();
    expect(screen.queryByLabelText('Calidad del video')).toBeNull();
  });

  it('offers the cookies on Instagram and hides a cancelled pick', async () => {
    host.reply('pick_media_cookies_file', () => Promise.reject('cancelled'));
    renderAt('/video/download-instagram-mp4');
    await flush();
    expect(await screen.findByText('Sin sesión guardada. Inicia sesión en Firefox → «Usar sesión de Firefox».')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Elegir cookies.txt' }));
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
