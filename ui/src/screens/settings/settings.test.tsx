import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';
import i18n from '../../i18n';
import { saveSettings } from './saveSettings';
import { AiKeySection, keyBadge } from './AiKeySection';
import { recheckRefusedKey } from '../../shared/aiKeyStatus';
import { ComponentsSection } from './ComponentsSection';
import { FeedbackSection, FEEDBACK_DRAFT_KEY } from './FeedbackSection';
import { pickFolder } from './DirectoryPicker';
import { badgeKind, componentSize } from './componentView';
import { UpdatesSection, updateStatusLine } from './UpdatesSection';
import type { AppSettings, ComponentRecord, GroqStatus } from '../../bridge/commands';

const RECORD: AppSettings = {
  output_folder: '', language: 'es', start_with_windows: false, ffmpeg_path: '', ytdlp_path: '', piper_path: '',
  libreoffice_path: '', tesseract_path: '', ghostscript_path: '', groq_api_key: '',
};
const OK_DIR = { exists: true, is_dir: true, writable: true, message: null };
let host: FakeHost;
const flush = () => act(async () => {});

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' }).reply('get_app_version', '1.0.0');
  host.reply('get_download_destination', '/home/u/Descargas').reply('get_system_downloads_directory', '/home/u/Descargas');
});
afterEach(async () => {
  installHost(undefined);
  vi.restoreAllMocks();
  await i18n.changeLanguage('es');
});

describe('saving the settings', () => {
  it('writes its fields over the stored record, keeping tool paths set meanwhile', async () => {
    // The screen loaded the record before the components section set a path.
    const stored = { ...RECORD, ghostscript_path: '/usr/bin/gs' };
    host.reply('get_settings', stored).reply('validate_directory', { ...OK_DIR, normalized: '/home/u/out' });
    host.reply('save_settings', (a: Record<string, unknown>) => a.settings);
    const result = await saveSettings({ ...RECORD, output_folder: ' /home/u/out/ ', language: 'en', groq_api_key: 'leak' });
    expect(result.ok).toBe(true);
    const sent = host.calls.find((c) => c.cmd === 'save_settings')!.args.settings as AppSettings;
    expect(sent).toMatchObject({ output_folder: '/home/u/out', language: 'en', ghostscript_path: '/usr/bin/gs', groq_api_key: '' });
  });

  it('stores a blank folder without validating it', async () => {
    host.reply('get_settings', RECORD).reply('save_settings', (a: Record<string, unknown>) => a.settings);
    await saveSettings({ ...RECORD, output_folder: '   ' });
    expect(host.count('validate_directory')).toBe(0);
    expect((host.calls.at(-1)!.args.settings as AppSettings).output_folder).toBe('');
  });

  it('refuses a folder that is not usable with the host message', async () => {
    host.reply('validate_directory', { exists: false, is_dir: false, writable: false, message: 'La carpeta no existe.' });
    expect(await saveSettings({ ...RECORD, output_folder: '/gone' })).toEqual({ ok: false, message: 'La carpeta no existe.' });
    host.reply('validate_directory', { exists: true, is_dir: true, writable: false });
    expect(await saveSettings({ ...RECORD, output_folder: '/ro' })).toEqual({ ok: false, message: 'Selecciona una carpeta válida.' });
    expect(host.count('save_settings')).toBe(0);
  });

  it('says where to mend a stale tool path', async () => {
    host.reply('get_settings', { ...RECORD, ffmpeg_path: '/old/ffmpeg' });
    host.reply('save_settings', () => Promise.reject('El archivo no existe. Elige el ejecutable instalado, no el instalador.'));
    const r = await saveSettings(RECORD);
    expect(r.ok).toBe(false);
    expect(!r.ok && r.message).toMatch(/^El archivo no existe\. .*\n\n.*Componentes/s);
  });
});

describe('SettingsPage', () => {
  it('opens the section of the query, falls back to general and switches language only after saving', async () => {
    host.reply('get_settings', { ...RECORD, language: 'en' }).reply('save_settings', (a: Record<string, unknown>) => a.settings);
    renderAt('/settings?section=nope');
    expect(await screen.findByRole('heading', { name: 'General', level: 2 })).toBeInTheDocument();
    const select = screen.getByLabelText('Idioma') as HTMLSelectElement;
    expect(select.value).toBe('en');
    expect(i18n.language).toBe('es');
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByRole('button', { name: 'Save' })).toBeInTheDocument();
    expect(screen.getByText('Saved')).toBeInTheDocument();
  });

  it('shows a save failure in an alert and keeps the edits', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    host.reply('get_settings', RECORD).reply('save_settings', () => Promise.reject('Database: locked'));
    renderAt('/settings?section=general');
    fireEvent.click(await screen.findByRole('checkbox', { name: 'Iniciar Lumanto al iniciar sesión' }));
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Database: locked'));
    expect(screen.getByRole('checkbox', { name: 'Iniciar Lumanto al iniciar sesión' })).toBeChecked();
  });

  it('shows the download destination while no folder is set, and none in the files section', async () => {
    host.reply('get_settings', RECORD);
    renderAt('/settings?section=downloads');
    await waitFor(() => expect(document.querySelector('.directory-picker__path')!.textContent).toBe('/home/u/Descargas'));
    expect(screen.getByText('Predeterminada: carpeta Descargas del sistema (/home/u/Descargas).')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Archivos' }));
    await waitFor(() => expect(document.querySelector('.directory-picker__path')!.textContent).toBe('Sin carpeta seleccionada'));
    expect(screen.getByTestId('location').textContent).toBe('/settings?section=files');
  });
});

describe('folder choice', () => {
  it('offers to create a missing folder (the answer may come as a promise)', async () => {
    let created = false;
    host.reply('pick_directory', '/home/u/nueva').reply('create_directory', () => void (created = true));
    host.reply('validate_directory', () => (created ? { ...OK_DIR, normalized: '/home/u/nueva' } : { exists: false, is_dir: false, writable: false }));
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(() => Promise.resolve(true) as unknown as boolean);
    expect(await pickFolder('Elegir')).toBe('/home/u/nueva');
    expect(confirm).toHaveBeenCalledWith('La carpeta seleccionada no existe.\n¿Deseas crearla?');
    confirm.mockReturnValue(false);
    created = false;
    expect(await pickFolder('Elegir')).toBeNull();
  });

  it.each([
    [{ exists: true, is_dir: false, writable: false }, 'La ruta seleccionada no es una carpeta.'],
    [{ exists: true, is_dir: true, writable: false }, 'No hay permiso de escritura en esa carpeta.'],
  ])('refuses %j', async (check, message) => {
    host.reply('pick_directory', '/x').reply('validate_directory', check);
    await expect(pickFolder('t')).rejects.toBe(message);
  });
});

const comp = (over: Partial<ComponentRecord>): ComponentRecord => ({
  id: 'ffmpeg', display_name: 'FFmpeg', description: 'Audio y video', status: 'not_installed', can_install: true,
  estimated_size_bytes: 80 * 1024 * 1024, required_by: [], active_job_id: null, progress: null, ...over,
});

describe('ComponentsSection', () => {
  it.each([
    ['installed', 'ready'], ['license_restricted', 'restricted'], ['repair_required', 'attention'], ['weird', 'missing'],
  ])('badge kind of %s', (s, k) => expect(badgeKind(s)).toBe(k));
  it.each([[0, '—'], [512 * 1024, '512 KB'], [80 * 1024 * 1024, '80.0 MB']])('size %s', (n, text) => expect(componentSize(n)).toBe(text));

  it('keeps the card usable after a cancelled install', async () => {
    let status = 'not_installed';
    host.reply('list_components', () => [comp({ status })]).reply('install_component', 'job-1').reply('cancel_component_install', null);
    render(<ComponentsSection />);
    fireEvent.click(await screen.findByRole('button', { name: 'Descargar e instalar' }));
    await flush();
    await act(async () => host.emit('lumanto://component-progress', { component_id: 'ffmpeg', job_id: 'job-1', phase: 'downloading', message: 'Descargando componente…', percentage: 30 }));
    expect(screen.getByText('Descargando componente…')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'cancel_component_install')!.args).toEqual({ jobId: 'job-1' });
    status = 'not_installed';
    await act(async () => host.emit('lumanto://component-progress', { component_id: 'ffmpeg', job_id: 'job-1', phase: 'cancelled', message: 'Cancelado' }));
    expect(await screen.findByRole('button', { name: 'Descargar e instalar' })).toBeInTheDocument();
    expect(screen.queryByText('Cancelado')).toBeNull();
  });

  it('shows errors on their card, offers manual install and lists four users', async () => {
    host.reply('list_components', [
      comp({}),
      comp({ id: 'libreoffice', display_name: 'LibreOffice', status: 'license_restricted', can_install: false, official_install_url: 'https://www.libreoffice.org/download/', required_by: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'] }),
    ]);
    render(<ComponentsSection />);
    const lo = (await screen.findByText('LibreOffice')).closest('.comp-card') as HTMLElement;
    expect(within(lo).getByText('No detectado')).toBeInTheDocument();
    expect(within(lo).getByText('Ver instrucciones oficiales')).toBeInTheDocument();
    expect(within(lo).getByRole('button', { name: 'Usar instalación existente' })).toBeInTheDocument();
    expect(within(lo).queryByRole('button', { name: 'Descargar e instalar' })).toBeNull();
    expect(within(lo).getByText('Lo usan: a, b, c, d…')).toBeInTheDocument();
    await act(async () => host.emit('lumanto://component-error', { component_id: 'ffmpeg', error: '  sin red  ' }));
    const ff = screen.getByText('FFmpeg').closest('.comp-card') as HTMLElement;
    expect(within(ff).getByText('La instalación no se completó: sin red')).toBeInTheDocument();
    expect(within(ff).getByRole('button', { name: 'Reintentar' })).toBeInTheDocument();
    expect(screen.getByText('0 listos')).toBeInTheDocument();
  });

  it.each<[Partial<ComponentRecord>, string]>([
    [{ version: null }, 'Listo'],
    [{ version: '10.0' }, 'ListoVersión 10.0'],
  ])('an installed card says it is ready once (%j), and names its users by their titles', async (over, meta) => {
    host.reply('list_components', [
      comp({ id: 'ghostscript', display_name: 'Ghostscript', status: 'installed', source: 'system', executable_path: '/usr/bin/gs', can_install: false, required_by: ['pdf-to-jpg', 'protect-pdf', 'export-cv-pdf'], ...over }),
    ]);
    render(<ComponentsSection />);
    const card = (await screen.findByText('Ghostscript')).closest('.comp-card') as HTMLElement;
    expect(card.querySelector('.comp-card__meta')!.textContent).toBe(meta);
    expect(within(card).getByText('Detectado en: /usr/bin/gs (sistema)')).toBeInTheDocument();
    // A slug outside the catalogue stays as it is.
    expect(within(card).getByText('Lo usan: PDF a JPG, Proteger PDF, export-cv-pdf')).toBeInTheDocument();
  });

  it('offers any file for an existing install and shows a refusal without its kind', async () => {
    host.reply('list_components', [comp({ status: 'not_installed', can_install: false })]).reply('pick_executable_path', '/home/u/ffmpeg');
    host.reply('set_user_component_path', () => Promise.reject('Validation: El archivo no tiene permiso de ejecución. Elige el programa instalado.'));
    render(<ComponentsSection />);
    fireEvent.click(await screen.findByRole('button', { name: 'Usar instalación existente' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^El archivo no tiene permiso de ejecución\. Elige el programa instalado\.$/);
  });

  it('shows a host without the command as an error', async () => {
    render(<ComponentsSection />);
    expect(await screen.findByText('Command list_components not found')).toBeInTheDocument();
  });
});

describe('AiKeySection', () => {
  it.each<[Partial<GroqStatus>, string, string]>([
    [{ configured: false }, 'missing', 'No configurado'],
    [{ configured: true, last_ok: null }, 'update', 'Sin comprobar'],
    [{ configured: true }, 'update', 'Sin comprobar'],
    [{ configured: true, last_ok: true }, 'ready', 'Conectado'],
    [{ configured: true, last_ok: false }, 'attention', 'Clave rechazada'],
  ])('the badge of %j', (status, kind, text) => {
    const b = keyBadge({ configured: false, ...status });
    expect([b.kind, i18n.t(b.key)]).toEqual([kind, text]);
  });

  it('offers both buttons for a new key; saving stores it untested and never shows the whole key', async () => {
    host.reply('get_groq_status', { configured: true, masked_key: 'gsk_••••abcd', last_validated_at: 1_781_622_491, last_ok: true });
    host.reply('save_groq_key', { configured: true, masked_key: 'gsk_••••wxyz', last_validated_at: null, last_ok: null });
    render(<AiKeySection />);
    expect(await screen.findByText('gsk_••••abcd')).toBeInTheDocument();
    expect(screen.getByText('Conectado')).toBeInTheDocument();
    // The date in the language's own way, not the engine's (en-US) default.
    expect(screen.getByText(/^Última comprobación: \d{1,2}\/\d{1,2}\/2026, \d{1,2}:\d{2}:\d{2}$/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Cambiar clave' }));
    const panel = document.querySelector('.ai-dialog') as HTMLElement;
    expect(within(panel).getByRole('button', { name: 'Probar conexión' })).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Clave API'), { target: { value: 'gsk_secret_full_key_wxyz' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar conexión' }));
    expect(await screen.findByText('gsk_••••wxyz')).toBeInTheDocument();
    expect(screen.getByText('Sin comprobar')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('Clave guardada.');
    expect(document.body.textContent).not.toContain('gsk_secret_full_key_wxyz');
    expect(document.querySelector('.ai-dialog')).toBeNull();
    expect(host.count('test_groq_connection')).toBe(0);
  });

  it.each<[string, () => unknown, string, string, string]>([
    ['refused', () => Promise.reject('Validation: Groq rechazó la clave (HTTP no exitoso)'), 'Clave rechazada', 'Clave guardada.',
      'No pudimos validar tu conexión con Groq. Revisa la clave en Configuración.'],
    ['unreachable', () => Promise.reject('Conexión Groq falló: Failed to connect to 127.0.0.1 port 9'), 'Sin comprobar', 'Clave guardada.',
      'No hay conexión a internet.'],
    ['accepted', () => ({ configured: true, masked_key: 'gsk_••••1234', last_validated_at: 5, last_ok: true }), 'Conectado',
      'Clave guardada. Groq aceptó la clave: la conexión funciona.', ''],
  ])('testing a typed key saves it, says so, and the card shows what the service said (%s)', async (_, reply, badge, notice, error) => {
    let stored: GroqStatus = { configured: false };
    host.reply('get_groq_status', () => stored);
    host.reply('save_groq_key', () => (stored = { configured: true, masked_key: 'gsk_••••1234', last_ok: null }));
    host.reply('test_groq_connection', () => {
      // The host records a refusal before it answers with it.
      if (badge === 'Clave rechazada') stored = { ...stored, last_validated_at: 5, last_ok: false };
      return reply();
    });
    render(<AiKeySection />);
    fireEvent.click(await screen.findByRole('button', { name: 'Conectar Groq' }));
    const test = screen.getByRole('button', { name: 'Probar conexión' });
    expect(test).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Clave API'), { target: { value: 'gsk_x1234' } });
    fireEvent.click(test);
    await waitFor(() => expect(document.querySelector('.ai-card .comp-badge')!.textContent).toBe(badge));
    expect(screen.getByRole('status')).toHaveTextContent(notice);
    if (error) expect(screen.getByRole('alert')).toHaveTextContent(error);
    else expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByLabelText('Clave API') as HTMLInputElement).value).toBe('');
    expect(document.querySelector('.ai-dialog')).not.toBeNull();
  });

  it('reads the status again once a tool met a refused key', async () => {
    let stored: GroqStatus = { configured: true, masked_key: 'gsk_••••1234', last_ok: true };
    host.reply('get_groq_status', () => stored);
    host.reply('test_groq_connection', () => {
      stored = { ...stored, last_ok: false };
      return Promise.reject('Validation: Groq rechazó la clave (HTTP no exitoso)');
    });
    render(<AiKeySection />);
    expect(await screen.findByText('Conectado')).toBeInTheDocument();
    await act(() => recheckRefusedKey());
    expect(await screen.findByText('Clave rechazada')).toBeInTheDocument();
  });
});

describe('FeedbackSection', () => {
  it('refuses 9 characters, sends 10 and removes the draft for good', async () => {
    host.reply('list_pending_feedback', []).reply('submit_feedback', { status: 'sent' });
    render(<FeedbackSection />);
    const msg = screen.getByLabelText('Mensaje');
    fireEvent.change(msg, { target: { value: '  123456789  ' } });
    expect(JSON.parse(localStorage.getItem(FEEDBACK_DRAFT_KEY)!)).toEqual({ category: 'suggestion', message: '  123456789  ' });
    fireEvent.click(screen.getByRole('button', { name: 'Enviar feedback' }));
    expect(screen.getByText('El mensaje debe tener al menos 10 caracteres.')).toBeInTheDocument();
    fireEvent.change(msg, { target: { value: '1234567890' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enviar feedback' }));
    expect(await screen.findByText('Gracias. Tu feedback se envió correctamente.')).toBeInTheDocument();
    expect(host.calls.find((c) => c.cmd === 'submit_feedback')!.args).toEqual({
      category: 'suggestion', message: '1234567890', wantResponse: false, diagnosticsConsent: true, currentScreen: 'settings.feedback',
    });
    await flush();
    expect(localStorage.getItem(FEEDBACK_DRAFT_KEY)).toBeNull();
  });

  it('counts bytes, refuses more than 5000 and marks a refused queued entry', async () => {
    host.reply('list_pending_feedback', [{ local_id: 'abcdef0123456789', status: 'failed' }]);
    render(<FeedbackSection />);
    expect(await screen.findByText('Rechazado')).toBeInTheDocument();
    const msg = screen.getByLabelText('Mensaje');
    fireEvent.change(msg, { target: { value: 'ñ'.repeat(2501) } });
    expect(screen.getByText('5002 / 5000')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Enviar feedback' }));
    expect(screen.getByText('El mensaje supera el máximo de 5000 bytes.')).toBeInTheDocument();
    expect(host.calls.find((c) => c.cmd === 'submit_feedback')).toBeUndefined();
  });

  it('restores a draft and lists a queued submission', async () => {
    localStorage.setItem(FEEDBACK_DRAFT_KEY, JSON.stringify({ category: 'issue', message: 'La app va lenta al abrir' }));
    host.reply('list_pending_feedback', []).reply('submit_feedback', { status: 'pending', local_id: '0123456789abcdef' });
    render(<FeedbackSection />);
    expect((screen.getByLabelText('Tipo') as HTMLSelectElement).value).toBe('issue');
    fireEvent.click(screen.getByRole('button', { name: 'Enviar feedback' }));
    expect(await screen.findByText('Sin conexión. El feedback quedó pendiente y se reintentará más tarde.')).toBeInTheDocument();
    expect(screen.getByText('01234567…')).toBeInTheDocument();
    expect(localStorage.getItem(FEEDBACK_DRAFT_KEY)).not.toBeNull();
  });
});

describe('updates', () => {
  it.each([
    [null, 'Sin comprobar'],
    [{ status: 'up_to_date' }, 'Estás al día'],
    [{ status: 'downloading', download_progress: 12.7 }, 'Descargando… 13%'],
    [{ status: 'error', error_message: 'Servidor de actualizaciones no disponible.' }, 'Servidor de actualizaciones no disponible.'],
    [{ status: 'installing' }, 'Sin comprobar'],
  ])('status line of %j', (s, line) => {
    expect(updateStatusLine(s)).toBe(line);
  });

  it('cancels a running download and installs through the host, which asks about running jobs', async () => {
    let finish: (s: unknown) => void = () => {};
    host.reply('updater_get_status', { status: 'available', available_version: '1.0.1' });
    host.reply('updater_download', () => new Promise((resolve) => (finish = resolve)));
    host.reply('updater_cancel_download', { status: 'downloading', download_progress: 0 });
    render(<UpdatesSection version="1.0.0" />);
    await flush();
    expect(screen.queryByRole('button', { name: 'Cancelar descarga' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Descargar' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar descarga' }));
    await flush();
    expect(host.count('updater_cancel_download')).toBe(1);
    await act(async () => finish({ status: 'ready_to_install' }));
    expect(screen.queryByRole('button', { name: 'Cancelar descarga' })).toBeNull();
    host.reply('updater_install', { status: 'ready_to_install' });
    fireEvent.click(screen.getByRole('button', { name: 'Instalar y reiniciar' }));
    await flush();
    expect(host.calls.filter((c) => c.cmd === 'updater_install').map((c) => c.args)).toEqual([{}]);
  });
});
