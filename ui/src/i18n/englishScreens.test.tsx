// Every screen of the shell in English mode: no text of the Spanish
// dictionary that English never uses may show, host texts included where the
// interface has an English text for them.
import { act, screen, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { renderAt } from '../../tests/render';
import { FakeHost, installHost } from '../../tests/support/fakeHost';
import { collectTexts, onlyInMatcher } from '../../tests/support/languageCheck.mjs';
import { TOOLS_BY_CATEGORY } from '../catalog/tools';
import { CV_TEMPLATES } from '../screens/cv/templates';
import { HUBS } from '../screens/hubs/hubConfig';
import en from './en.json';
import es from './es.json';
import i18n from './index';

const spanishOnly = onlyInMatcher(es, en);
const englishOnly = onlyInMatcher(en, es);

const RECORD = {
  output_folder: '', language: 'en', start_with_windows: false, ffmpeg_path: '', ytdlp_path: '', piper_path: '',
  libreoffice_path: '', tesseract_path: '', ghostscript_path: '', groq_api_key: '',
};
// As the host lists them: its own Spanish descriptions, a system program and one of its own.
const COMPONENTS = [
  { id: 'ghostscript', display_name: 'Ghostscript', description: 'Motor PDF para comprimir, convertir y renderizar páginas.', status: 'installed', version: '10.0', source: 'system', executable_path: '/usr/bin/gs', required_by: ['pdf-to-jpg', 'pdf-to-pdfa', 'protect-pdf', 'edit-pdf', 'ocr-pdf'], can_install: false, can_repair: false, can_uninstall: false },
  { id: 'tesseract', display_name: 'Tesseract OCR', description: 'Reconoce texto dentro de imágenes y documentos escaneados.', status: 'installed', version: null, source: 'system', executable_path: '/usr/bin/tesseract', required_by: ['ocr-to-text'] },
  { id: 'piper', display_name: 'Piper TTS', description: 'Voz local de mayor calidad; Lumanto lo descarga y prepara automáticamente.', status: 'license_restricted', estimated_size_bytes: 30000000, official_install_url: 'https://example.invalid/piper', required_by: ['text-to-speech'] },
];

function hostForScreens() {
  const host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []);
  host.reply('get_connectivity', { state: 'service_unavailable', checked_at: 1, internet_ok: true, lumanto_api_ok: false });
  host.reply('updater_get_status', { status: 'up_to_date', current_version: '1.0.0', channel: 'stable' }).reply('get_app_version', '1.0.0');
  host.reply('get_settings', RECORD).reply('get_download_destination', '/home/u/Downloads').reply('get_system_downloads_directory', '/home/u/Downloads');
  host.reply('list_components', COMPONENTS).reply('list_pending_feedback', []);
  host.reply('list_cv_documents', [{ id: 'a', title: 'Ana — CV', templateSlug: 'corporate-classic', language: 'es', content: {}, createdAt: '', updatedAt: '2024-05-01T10:00:00+00:00' }]);
  host.reply('get_groq_status', { configured: true, masked_key: 'gsk_••••••••••7788', last_validated_at: 1_800_000_000, last_ok: false });
  host.reply('get_ai_availability', 'api_key_invalid');
  host.reply('detect_external_tools', { libreoffice: '/usr/bin/soffice', tesseract: '/usr/bin/tesseract', ghostscript: '/usr/bin/gs', groq_configured: true });
}

const ready = (route: string) => TOOLS_BY_CATEGORY[HUBS.find((h) => h.route === route)!.categorySlug].filter((t) => t.status === 'implemented');
const SETTINGS = ['general', 'files', 'components', 'ai', 'feedback', 'downloads', 'app'];
// Route, and what shows once the screen has its host answers.
const ROUTES: [string, string][] = [
  ['/', '.home-page'],
  ...HUBS.map((h): [string, string] => [h.route, '.tool-card']),
  ...SETTINGS.map((s): [string, string] => [`/settings?section=${s}`, `.settings-content[data-section="${s}"] h2, .settings-content[data-section="${s}"] h3`]),
  ['/settings?section=components', '.comp-card'],
  ['/settings?section=ai', '.ai-card .comp-badge--attention'],
  ['/curriculum', '.cv-hub-doc-row'],
  ...['/pdf', '/ai', '/commerce'].flatMap((hub) => ready(hub).map((t): [string, string] => [`${hub}/${t.slug}`, 'h1'])),
];

const TEMPLATE_TEXTS = new Set(CV_TEMPLATES.flatMap((t) => [t.name, t.description]));
const shown = (match: (text: string) => boolean) => collectTexts(document).filter(match);

beforeAll(async () => {
  await i18n.changeLanguage('en');
});
afterAll(async () => {
  await i18n.changeLanguage('es');
  installHost(undefined);
});
beforeEach(hostForScreens);

describe('English mode', () => {
  it.each(ROUTES)('%s shows no Spanish-only text', async (route, selector) => {
    renderAt(route);
    await waitFor(() => expect(document.querySelector(selector)).not.toBeNull());
    await act(async () => {});
    expect(screen.getByTestId('location').textContent).toBe(route);
    // The résumé templates' names and descriptions are the table's own Spanish texts.
    expect(shown(spanishOnly).filter((text) => !TEMPLATE_TEXTS.has(text))).toEqual([]);
  });
});

describe('Spanish mode', () => {
  it.each(ROUTES.filter(([r]) => r.startsWith('/settings') || r === '/'))('%s shows no English-only text', async (route, selector) => {
    await i18n.changeLanguage('es');
    try {
      renderAt(route);
      await waitFor(() => expect(document.querySelector(selector)).not.toBeNull());
      await act(async () => {});
      expect(shown(englishOnly)).toEqual([]);
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('the check itself', () => {
  it.each([
    ['Reintentar', true],
    ['Retry', false],
    ['3 listos', true],
    ['PDF', false],
    ['Lumanto', false],
  ])('%j is Spanish-only: %s', (text, expected) => {
    expect(spanishOnly(text)).toBe(expected);
  });
});
