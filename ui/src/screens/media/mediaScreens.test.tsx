import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';

let host: FakeHost;
const flush = () => act(async () => {});
const file = (path: string) => ({ path, name: path.split('/').pop()!, size_bytes: 1000 });
const FFMPEG_READY = [{ id: 'ffmpeg', status: 'installed', executable_path: '/usr/bin/ffmpeg' }];
const PIPER_READY = { id: 'piper', status: 'installed', executable_path: '/opt/piper/piper' };
type Sent = { output_path: string; input_path?: string; options: Record<string, unknown> };
const sent = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args.request as Sent);
const voice = (id: string, installed: boolean, engine = 'piper') => ({ id, label: `L ${id}`, language: 'es', quality: 'medium', installed, model_path: null, engine });

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
  host.reply('list_components', FFMPEG_READY);
});
afterEach(() => installHost(undefined));

const progress = (job_id: string, slug: string, status: string, value: number, extra: Record<string, unknown> = {}) =>
  act(() => host.emit('lumanto://job-progress', { job_id, tool_slug: slug, status, progress: value, message: '', output_paths: [], error: null, ...extra }));

describe('text to speech', () => {
  it('downloads a voice that is not installed, then speaks with it and shows the result', async () => {
    host.reply('list_components', [...FFMPEG_READY, PIPER_READY]);
    host.reply('list_tts_voices', [voice('system', true, 'sapi'), voice('es_ES-davefx-medium', false)]);
    host.reply('ensure_tts_voice', voice('es_ES-davefx-medium', true));
    host.reply('run_music_tool', { job_id: 'j1' });
    host.reply('choose_pdf_output', '/out/hola');
    renderAt('/music/text-to-speech');
    await flush();
    expect(screen.getByRole('option', { name: 'L es_ES-davefx-medium · pendiente de descarga' })).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Texto'), { target: { value: '  Hola: ¿qué tal?  ' } });
    expect(screen.getByPlaceholderText('Hola ¿qué tal_speech.wav')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Generar audio' }));
    await flush();
    await flush();
    expect(host.calls.find((c) => c.cmd === 'ensure_tts_voice')!.args).toEqual({ voiceId: 'es_ES-davefx-medium' });
    expect(sent('run_music_tool')).toEqual([{ slug: 'text-to-speech', output_path: '/out/hola', options: { url: '', text: 'Hola: ¿qué tal?', voice: 'es_ES-davefx-medium' } }]);
    await progress('j1', 'text-to-speech', 'completed', 100, { output_paths: ['/out/hola.wav'] });
    expect(screen.getByText('Audio listo.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Abrir archivo/ })).toBeInTheDocument();
  });

  it('offers the system voice alone when the list fails, and needs a text', async () => {
    host.reply('run_music_tool', { job_id: 'j2' });
    renderAt('/music/text-to-speech');
    await flush();
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Voz del sistema (espeak-ng)']);
    fireEvent.click(screen.getByRole('button', { name: 'Generar audio' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Escribe el texto a convertir.');
    fireEvent.change(screen.getByLabelText('Texto'), { target: { value: 'hola' } });
    fireEvent.change(screen.getByLabelText('Archivo de salida'), { target: { value: '/out/a' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generar audio' }));
    await flush();
    expect(sent('run_music_tool')[0].options.voice).toBe('system');
    expect(sent('run_music_tool')[0].output_path).toBe('/out/a');
  });
  it('without Piper chooses the system voice, marks the Piper voices and downloads nothing', async () => {
    host.reply('list_tts_voices', [
      voice('system', true, 'sapi'),
      { ...voice('es_ES-davefx-medium', false), label: 'Español · DaveFX (media)' },
      { ...voice('es_ES-carlfm-x_low', false), label: 'Español · Carlfm (rápida)' },
    ]);
    host.reply('run_music_tool', { job_id: 'j3' });
    renderAt('/music/text-to-speech');
    await flush();
    await flush();
    const select = screen.getByLabelText('Voz') as HTMLSelectElement;
    expect(select.value).toBe('system');
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
      'Voz del sistema (espeak-ng)',
      'Español · DaveFX (media) · necesita Piper',
      'Español · Carlfm (rápida) · necesita Piper',
    ]);
    fireEvent.change(screen.getByLabelText('Texto'), { target: { value: 'hola' } });
    fireEvent.change(select, { target: { value: 'es_ES-davefx-medium' } });
    // Refused before the save dialog is asked for a path.
    host.reply('choose_pdf_output', '/out/b');
    fireEvent.click(screen.getByRole('button', { name: 'Generar audio' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Esta voz necesita Piper, que no está en este equipo');
    expect(host.count('choose_pdf_output')).toBe(0);
    expect(screen.getByLabelText('Archivo de salida')).toHaveValue('');
    fireEvent.change(screen.getByLabelText('Archivo de salida'), { target: { value: '/out/a' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generar audio' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Esta voz necesita Piper, que no está en este equipo');
    expect(host.count('ensure_tts_voice')).toBe(0);
    expect(host.count('run_music_tool')).toBe(0);
    fireEvent.change(select, { target: { value: 'system' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generar audio' }));
    await flush();
    expect(sent('run_music_tool')[0].options.voice).toBe('system');
  });

  it('shows a failed voice download in its own words, not the transfer library’s', async () => {
    host.reply('list_components', [...FFMPEG_READY, PIPER_READY]);
    host.reply('list_tts_voices', [voice('system', true, 'sapi'), voice('es_ES-davefx-medium', false)]);
    host.reply('ensure_tts_voice', () => Promise.reject('No se pudo descargar la voz: Could not resolve host: huggingface.co'));
    renderAt('/music/text-to-speech');
    await flush();
    fireEvent.change(screen.getByLabelText('Texto'), { target: { value: 'hola' } });
    fireEvent.change(screen.getByLabelText('Archivo de salida'), { target: { value: '/out/a' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generar audio' }));
    await flush();
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('No se pudo descargar el modelo de voz. Comprueba tu conexión e inténtalo de nuevo.');
  });
});

describe('image tools', () => {
  it('sends the whole options record and shows the job error as it came', async () => {
    host.reply('select_image_files', [file('/p/foto.png')]).reply('run_image_tool', { job_id: 'i1' }).reply('choose_pdf_output', '/p/out.jpg');
    renderAt('/images/resize-image');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: /Selecciona una imagen/ }));
    await flush();
    expect(screen.getByPlaceholderText('foto_resized.jpg')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Alto (px)'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Procesar imagen' }));
    await flush();
    await flush();
    expect(sent('run_image_tool')).toEqual([
      { slug: 'resize-image', input_path: '/p/foto.png', output_path: '/p/out.jpg', options: { format: 'jpg', quality: 80, width: 1280, height: 0, keep_aspect: true, scale: 2 } },
    ]);
    await progress('i1', 'resize-image', 'failed', 100, { error: 'Validation: Formato no soportado: bmp' });
    expect(screen.getByRole('alert')).toHaveTextContent('Validation: Formato no soportado: bmp');
  });

  it('starts the width at the picture’s own once one is chosen', async () => {
    host.reply('select_image_files', [file('/p/foto600.png')]).reply('read_image_size', { width: 1200, height: 600 }).reply('run_image_tool', { job_id: 'i2' });
    renderAt('/images/resize-image');
    await flush();
    expect(screen.getByLabelText('Ancho (px)')).toHaveValue('1280');
    fireEvent.click(screen.getByRole('button', { name: /Selecciona una imagen/ }));
    await flush();
    await flush();
    expect(host.calls.find((c) => c.cmd === 'read_image_size')!.args).toEqual({ path: '/p/foto600.png' });
    expect(screen.getByLabelText('Ancho (px)')).toHaveValue('1200');
    fireEvent.change(screen.getByLabelText('Archivo de salida'), { target: { value: '/p/out.jpg' } });
    fireEvent.click(screen.getByRole('button', { name: 'Procesar imagen' }));
    await flush();
    expect(sent('run_image_tool')[0].options).toMatchObject({ width: 1200, height: 0 });
  });

  it('shows the quality slider only where the encoder takes a quality', async () => {
    renderAt('/images/convert-image');
    await flush();
    const shown = () => screen.queryByRole('slider') !== null;
    const seen: [string, boolean][] = [];
    for (const format of ['jpg', 'png', 'webp', 'gif', 'jpg']) {
      fireEvent.change(screen.getByLabelText('Formato de salida'), { target: { value: format } });
      seen.push([format, shown()]);
    }
    expect(seen).toEqual([['jpg', true], ['png', false], ['webp', false], ['gif', false], ['jpg', true]]);
  });

  it('asks for a picture first', async () => {
    renderAt('/images/compress-image');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Procesar imagen' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Selecciona una imagen.');
    expect(host.count('run_image_tool')).toBe(0);
  });
});

describe('video tools', () => {
  it('reads the duration for a trim and sends the selection with its fraction', async () => {
    host.reply('select_video_files', [file('/v/clip.mov')]).reply('probe_video_duration', 125.2).reply('run_video_tool', { job_id: 'v1' });
    host.reply('choose_pdf_output', '/v/cut.mp4');
    renderAt('/video/trim-video');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: /Selecciona un video/ }));
    await flush();
    await flush();
    expect(host.calls.find((c) => c.cmd === 'probe_video_duration')!.args).toEqual({ path: '/v/clip.mov' });
    expect(screen.getByRole('slider', { name: 'Fin' })).toHaveAttribute('aria-valuenow', '125.2');
    // The times shown are the ones sent.
    expect(screen.getByText('Fin 00:02:05.200')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Procesar video' }));
    await flush();
    await flush();
    const request = sent('run_video_tool')[0];
    expect(request.input_path).toBe('/v/clip.mov');
    expect(request.options).toEqual({ url: '', crf: 28, format: 'mp4', degrees: 90, fps: 1, subtitle_path: '', burn_subs: true, start: '00:00:00.000', end: '00:02:05.200' });
  });

  it('checks the subtitle file and the trim before sending', async () => {
    host.reply('select_video_files', [file('/v/clip.mp4')]).reply('probe_video_duration', 0);
    renderAt('/video/add-subtitles');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Procesar video' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Selecciona un video.');
    fireEvent.click(screen.getByRole('button', { name: /Selecciona un video/ }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Procesar video' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Selecciona un archivo .srt.');
    expect(host.count('run_video_tool')).toBe(0);
  });
});
