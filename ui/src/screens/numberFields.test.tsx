// The tool screens' number fields, each read by the interface's language
// through the shared number input: a readable text is sent as its number,
// anything else is marked and named instead of becoming 0 or 1.
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import i18n from '../i18n';
import { FakeHost, installHost } from '../../tests/support/fakeHost';
import { renderAt } from '../../tests/render';

let host: FakeHost;
const flush = () => act(async () => {});
const file = (path: string) => ({ path, name: path.split('/').pop()!, size_bytes: 1000 });

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
  host.reply('detect_external_tools', { libreoffice: true, tesseract: true, ghostscript: true, groq_configured: true });
  host.reply('list_components', [{ id: 'ffmpeg', status: 'installed', executable_path: '/usr/bin/ffmpeg' }]);
  host.reply('select_video_files', [file('/v/clip.mp4')]).reply('select_image_files', [file('/p/foto.png')]).reply('select_tool_files', [file('/d/a.pdf')]);
  host.reply('choose_pdf_output', '/out/result.pdf').reply('pdf_page_count', 2);
  host.reply('run_video_tool', { job_id: 'v' }).reply('run_image_tool', { job_id: 'i' }).reply('run_pdf_tool', { job_id: 'p' });
});
afterEach(async () => {
  installHost(undefined);
  await i18n.changeLanguage('es');
});

interface Screen {
  route: string;
  pick: string;
  label: string;
  run: string;
  command: string;
  option: string;
}

const SCREENS: Record<string, Screen> = {
  fps: { route: '/video/extract-frames', pick: 'video.pickTitle', label: 'video.fps', run: 'video.run', command: 'run_video_tool', option: 'fps' },
  width: { route: '/images/resize-image', pick: 'images.pickTitle', label: 'images.width', run: 'images.run', command: 'run_image_tool', option: 'width' },
  height: { route: '/images/resize-image', pick: 'images.pickTitle', label: 'images.height', run: 'images.run', command: 'run_image_tool', option: 'height' },
  margin: { route: '/pdf/crop-pdf', pick: 'pdf.upload.pdf.select', label: 'pdf.options.margin', run: 'pdf.runTool', command: 'run_pdf_tool', option: 'margin_pt' },
};

// [field, language, typed text, the number sent, or null when the run is refused]
const CASES: [keyof typeof SCREENS, 'es' | 'en', string, number | null][] = [
  ['fps', 'es', '2,5', 2.5],
  ['fps', 'en', '2.5', 2.5],
  ['fps', 'en', '12,5', null],
  ['fps', 'es', 'abc', null],
  ['fps', 'es', '0', null],
  ['fps', 'es', '', 1],
  ['width', 'es', '1.200', 1200],
  ['width', 'en', '1,200', 1200],
  ['width', 'es', '12,5', null],
  ['width', 'en', 'abc', null],
  ['height', 'es', ' 600 ', 600],
  ['height', 'es', 'x', null],
  ['height', 'en', '-3', null],
  ['margin', 'es', '2,5', 2.5],
  ['margin', 'en', '2.5', 2.5],
  ['margin', 'en', '12,5', null],
  ['margin', 'es', 'abc', null],
  ['margin', 'es', '', 0],
];

describe('number fields of the tool screens', () => {
  it.each(CASES)('%s in %s: %j', async (field, language, typed, expected) => {
    await i18n.changeLanguage(language);
    const s = SCREENS[field];
    renderAt(s.route);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: new RegExp(i18n.t(s.pick)) }));
    await flush();
    await flush();
    const input = screen.getByLabelText(i18n.t(s.label));
    fireEvent.change(input, { target: { value: typed } });
    expect(input.getAttribute('aria-invalid')).toBe(expected === null ? 'true' : null);
    fireEvent.click(screen.getByRole('button', { name: i18n.t(s.run) }));
    await flush();
    await flush();
    const sent = host.calls.filter((c) => c.cmd === s.command).map((c) => (c.args.request as { options: Record<string, unknown> }).options[s.option]);
    if (expected === null) {
      expect(sent).toEqual([]);
      expect(screen.getByRole('alert')).toHaveTextContent(i18n.t('micro.errors.invalidNumber', { field: i18n.t(s.label) }));
    } else {
      expect(sent).toEqual([expected]);
    }
  });
});
