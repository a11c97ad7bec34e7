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
  const askedImages = () => host.calls.filter((c) => c.cmd === 'get_public_image').map((c) => c.args.url);
  // What the host answers for an image it fetched: the page shows this, never the address.
  const dataUrl = (address: string) => `data:image/jpeg;base64,${btoa(address)}`;

  // The host fetches each https thumbnail itself, judging every hop; the page shows only the
  // image it answers, and nothing for one it refused.
  it.each([
    ['https://i.ytimg.com/vi/x/mqdefault.jpg', true, true],
    ['https://127.0.0.1:8443/poster.jpg', false, true],
    ['https://cdn.example.com/redirects-to-loopback.jpg', false, true],
    ['https://127.0.0.1:8443/stands-for-public.jpg', true, true],
    ['http://cdn.example.com/p.jpg', true, false],
    ['https://user:pw@cdn.example.com/p.jpg', true, false],
  ])('shows the preview image %s when the host brings it (%s); asked: %s', async (thumbnail, brought, asked) => {
    host.reply('probe_media_url', { ...PROBE, thumbnail_url: thumbnail });
    host.reply('get_public_image', (args: { url: string }) =>
      brought ? Promise.resolve(dataUrl(args.url)) : Promise.reject('No se pudo cargar la imagen: destino no permitido (red local o privada)'));
    const { container } = await probeTyped();
    await flush();
    expect(shownImages(container)).toEqual(brought && asked ? [dataUrl(thumbnail)] : []);
    expect(askedImages()).toEqual(asked ? [thumbnail] : []);
  });

  it('shows the preview and playlist thumbnails only as the host brings them, asking once per address', async () => {
    const entry = (id: string, thumbnail: string | null) => ({ id, title: `Tema ${id}`, url: `https://a.example/${id}`, duration_seconds: 60, thumbnail_url: thumbnail, uploader: null });
    host.reply('probe_media_url', {
      ...PROBE, thumbnail_url: 'https://i.ytimg.com/vi/x/0.jpg', playlist_detected: true, playlist_title: 'Lista',
      playlist_entries: [
        entry('1', 'https://i.ytimg.com/vi/1.jpg'), entry('2', 'https://intranet.example.com/2.jpg'),
        entry('3', 'https://i.ytimg.com/vi/3.jpg'), entry('4', null), entry('5', 'https://i.ytimg.com/vi/1.jpg'),
      ],
    });
    const answers: (() => void)[] = [];
    host.reply('get_public_image', (args: { url: string }) =>
      new Promise((resolve, reject) => answers.push(() => (args.url.startsWith('https://i.ytimg.com/') ? resolve(dataUrl(args.url)) : reject('refused')))));
    const { container } = await probeTyped();
    fireEvent.click(screen.getByRole('button', { name: 'Playlist (5)' }));
    await flush();
    // While the host fetches: the rows and the reserved box, no image; each address asked once.
    expect(container.querySelectorAll('.playlist-entry')).toHaveLength(5);
    expect(container.querySelector('.media-download__slot')).not.toBeNull();
    expect(shownImages(container)).toEqual([]);
    const busy = () => container.querySelector('.media-meta-preview')?.getAttribute('aria-busy');
    expect(busy()).toBe('true');
    expect(askedImages()).toEqual(['https://i.ytimg.com/vi/x/0.jpg', 'https://i.ytimg.com/vi/1.jpg', 'https://intranet.example.com/2.jpg', 'https://i.ytimg.com/vi/3.jpg']);

    while (answers.length > 0) await act(async () => answers.shift()?.());
    await flush();
    expect(shownImages(container)).toEqual(['https://i.ytimg.com/vi/x/0.jpg', 'https://i.ytimg.com/vi/1.jpg', 'https://i.ytimg.com/vi/3.jpg', 'https://i.ytimg.com/vi/1.jpg'].map(dataUrl));
    expect(busy()).toBe('false');
    // The refused and the missing thumbnail keep their row's box.
    expect(container.querySelectorAll('.playlist-entry__thumb')).toHaveLength(5);

    fireEvent.click(screen.getByRole('button', { name: 'Solo este video' }));
    fireEvent.click(screen.getByRole('button', { name: 'Playlist (5)' }));
    await flush();
    expect(askedImages()).toHaveLength(4);
  });

  it('shows no thumbnail when the host can\'t answer', async () => {
    host.reply('probe_media_url', { ...PROBE, thumbnail_url: 'https://i.ytimg.com/vi/x/0.jpg' });
    host.reply('get_public_image', () => Promise.reject('Command get_public_image not found'));
    const { container } = await probeTyped();
    await flush();
    expect(askedImages()).toEqual(['https://i.ytimg.com/vi/x/0.jpg']);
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
