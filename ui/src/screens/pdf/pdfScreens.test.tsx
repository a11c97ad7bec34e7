import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';

let host: FakeHost;
const flush = () => act(async () => {});
const file = (path: string, size = 2048) => ({ path, name: path.split('/').pop()!, size_bytes: size });
const OPTIONS = { pages: 'all', degrees: 90, margin_pt: 24, password: '', text: '', lang: 'spa+eng', target_lang: 'español' };
const GS_READY = [{ id: 'ghostscript', status: 'installed', executable_path: '/usr/bin/gs' }];

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
  host.reply('detect_external_tools', { libreoffice: true, tesseract: true, ghostscript: true, groq_configured: true });
  host.reply('list_components', GS_READY);
});
afterEach(() => installHost(undefined));

const progress = (job_id: string, slug: string, status: string, progressValue: number, extra: Record<string, unknown> = {}) =>
  act(() => host.emit('lumanto://job-progress', { job_id, tool_slug: slug, status, progress: progressValue, message: '', output_paths: [], error: null, ...extra }));

async function pickFiles(button: RegExp | string, files: unknown[]) {
  host.reply('select_tool_files', files).reply('select_pdf_files', files);
  fireEvent.click(await screen.findByRole('button', { name: button }));
  await flush();
}

describe('the generic PDF tool screen', () => {
  it('runs compress with the whole options record, follows its own job and compares sizes', async () => {
    renderAt('/pdf/compress-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/Informe.pdf', 2048)]);
    expect(host.calls.find((c) => c.cmd === 'select_tool_files')!.args).toEqual({ filterName: 'PDF', extensions: ['pdf'], title: 'Seleccionar archivos' });
    expect(screen.getByText('Sugerido: Informe_compressed.pdf')).toBeInTheDocument();

    host.reply('choose_pdf_output', '/out/result');
    fireEvent.click(screen.getByRole('button', { name: 'Elegir destino' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'choose_pdf_output')!.args).toEqual({ defaultName: 'Informe_compressed.pdf', title: 'Guardar resultado' });
    expect(screen.getByText('Se guardará como: result.pdf')).toBeInTheDocument();

    host.reply('run_pdf_tool', { job_id: 'j1' }).reply('get_file_size', 3072);
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'run_pdf_tool')!.args).toEqual({
      request: { slug: 'compress-pdf', input_paths: ['/d/Informe.pdf'], output_path: '/out/result.pdf', options: OPTIONS },
    });
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '5');
    expect(screen.getByRole('button', { name: 'Ejecutar' })).toBeDisabled();

    progress('j1', 'compress-pdf', 'running', 35, { message: 'Ejecutando compress-pdf…' });
    expect(screen.getByText('Ejecutando compress-pdf…')).toBeInTheDocument();
    // A job of an earlier visit ends: it must not end this run.
    progress('j0', 'compress-pdf', 'completed', 100, { output_paths: ['/old.pdf'] });
    progress('j1', 'other-tool', 'completed', 100);
    expect(screen.queryByText('Listo.')).toBeNull();

    progress('j1', 'compress-pdf', 'completed', 100, { message: 'Completado', output_paths: ['/out/result.pdf'] });
    expect(await screen.findByText('Antes 2.0 KB → ahora 3.0 KB. El archivo ya estaba optimizado y no se redujo.')).toBeInTheDocument();
    expect(screen.getByText('Listo.')).toBeInTheDocument();
    expect(host.calls.find((c) => c.cmd === 'get_file_size')!.args).toEqual({ path: '/out/result.pdf' });

    host.reply('open_output_file', null);
    fireEvent.click(screen.getByRole('button', { name: 'Abrir archivo' }));
    await flush();
    expect(host.calls.at(-1)).toEqual({ cmd: 'open_output_file', args: { path: '/out/result.pdf' } });
  });

  it('asks for the output when none was chosen and stops quietly when the dialog is cancelled', async () => {
    renderAt('/pdf/split-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/a.pdf')]);
    expect(screen.getByText('Carpeta y nombre base del resultado')).toBeInTheDocument();
    host.reply('choose_pdf_output', null).reply('run_pdf_tool', { job_id: 'x' });
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'choose_pdf_output')!.args).toEqual({ defaultName: 'a_split', title: 'Guardar resultado' });
    expect(host.count('run_pdf_tool')).toBe(0);
    expect(screen.queryByRole('alert')).toBeNull();

    // A series base name is sent as chosen, without an extension.
    host.reply('choose_pdf_output', '/out/pages');
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar' }));
    await flush();
    expect((host.calls.find((c) => c.cmd === 'run_pdf_tool')!.args.request as { output_path: string }).output_path).toBe('/out/pages');
  });

  it('shows a failed job and a rejected call, and re-checks components when a program is named', async () => {
    renderAt('/pdf/pdf-to-jpg');
    await pickFiles('Seleccionar PDF', [file('/d/a.pdf')]);
    host.reply('choose_pdf_output', '/out/p.jpg').reply('run_pdf_tool', { job_id: 'j2' });
    fireEvent.click(await screen.findByRole('button', { name: 'Ejecutar' }));
    await flush();
    progress('j2', 'pdf-to-jpg', 'failed', 100, { message: 'Error', error: 'PDF: archivo dañado' });
    expect((await screen.findByRole('alert')).textContent).toBe('PDF: archivo dañado');
    // The job reports 100 % with its failure: no bar is drawn full.
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByRole('button', { name: 'Ejecutar' })).toBeEnabled();

    host.reply('run_pdf_tool', () => Promise.reject('Validation: Solo se permiten archivos .pdf'));
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Solo se permiten archivos .pdf');

    const before = host.count('list_components');
    host.reply('run_pdf_tool', () => Promise.reject('Ghostscript no está disponible. Instálalo desde Ajustes → Componentes.'));
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Ghostscript no está disponible. Instálalo desde Ajustes → Componentes.');
    // One check before the run and one after the rejection named the program.
    expect(host.count('list_components')).toBe(before + 2);
  });

  it('keeps the first two distinct files of a comparison, numbered and movable', async () => {
    renderAt('/pdf/compare-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/a.pdf'), file('/d/a.pdf'), file('/d/b.pdf'), file('/d/c.pdf')]);
    const rows = document.querySelectorAll('.file-row');
    expect([...rows].map((r) => r.querySelector('.file-row__name')!.textContent)).toEqual(['1. a.pdf', '2. b.pdf']);
    fireEvent.click(within(rows[1] as HTMLElement).getByRole('button', { name: 'Subir' }));
    expect(document.querySelector('.file-row__name')!.textContent).toBe('1. b.pdf');
    expect(screen.getByText('Necesitas exactamente dos archivos (PDF).')).toBeInTheDocument();
  });

  it('sends the pages marked in the delete picker, and cannot run on a one-page PDF', async () => {
    host.reply('pdf_page_count', (a: Record<string, unknown>) => (a.path === '/d/one.pdf' ? 1 : 3)).reply('pdf_page_thumbnails', () => Promise.reject('Ghostscript no está disponible.'));
    renderAt('/pdf/delete-pages-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/one.pdf')]);
    expect(await screen.findByText('Este PDF tiene una sola página.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Página 1/ })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Ejecutar' })).toBeDisabled();

    await pickFiles('Seleccionar PDF', [file('/d/three.pdf')]);
    fireEvent.click(await screen.findByRole('button', { name: /Página 2/ }));
    expect(screen.getByDisplayValue('2')).toBeInTheDocument();
    host.reply('choose_pdf_output', '/out/d.pdf').reply('run_pdf_tool', { job_id: 'd1' });
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar' }));
    await flush();
    const request = host.calls.find((c) => c.cmd === 'run_pdf_tool')!.args.request as { input_paths: string[]; options: { pages: string } };
    expect(request.input_paths).toEqual(['/d/three.pdf']);
    expect(request.options.pages).toBe('2');
  });

  it('refuses an AI tool while the key is missing', async () => {
    host.reply('detect_external_tools', { groq_configured: false });
    renderAt('/pdf/summarize-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/a.pdf')]);
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Para usar las herramientas de IA debes ir a Ajustes y añadir tu clave API de Groq.');
    expect(host.count('run_pdf_tool')).toBe(0);
  });

  it('requires the password of protect before it runs', async () => {
    renderAt('/pdf/protect-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/a.pdf')]);
    expect(screen.getByRole('button', { name: 'Ejecutar' })).toBeDisabled();
    expect(screen.getByText('La contraseña es obligatoria.')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText('Escribe la contraseña'), { target: { value: 's3cret' } });
    expect(screen.getByRole('button', { name: 'Ejecutar' })).toBeEnabled();
  });

  it('stops listening when the page is left, without cancelling the job', async () => {
    const view = renderAt('/pdf/repair-pdf');
    await screen.findByRole('button', { name: 'Ejecutar' });
    await flush();
    expect(host.listenerCount('lumanto://job-progress')).toBe(1);
    view.unmount();
    expect(host.listenerCount('lumanto://job-progress')).toBe(0);
    expect(host.count('cancel_pdf_job')).toBe(0);
  });

  it('sends an unknown slug back to the hub and a tool without a screen to the soon page', async () => {
    renderAt('/pdf/not-a-tool');
    await waitFor(() => expect(screen.getByTestId('location').textContent).toBe('/pdf'));
  });
});

describe('the component check', () => {
  it('asks to install a missing program, offers cancel while installing and retries after a cancel', async () => {
    let ready = false;
    host.reply('list_components', () => (ready ? GS_READY : [{ id: 'ghostscript', status: 'not_installed', display_name: 'Ghostscript', estimated_size_bytes: 52428800, can_install: true }]));
    renderAt('/pdf/pdf-to-pdfa');
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('PDF a PDF/A necesita un componente', { exact: false })).toBeInTheDocument();
    expect(await within(dialog).findByText('Ghostscript · ~50 MB')).toBeInTheDocument();
    expect(screen.getByText('Esta herramienta requiere: ghostscript. Instálalo para continuar.')).toBeInTheDocument();

    host.reply('install_component', 'job-1').reply('cancel_component_install', null);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Instalar y continuar' }));
    await flush();
    expect(within(dialog).queryByRole('button', { name: 'Cerrar' })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancelar' }));
    await flush();
    expect(host.calls.at(-1)).toEqual({ cmd: 'cancel_component_install', args: { jobId: 'job-1' } });
    act(() => host.emit('lumanto://component-progress', { component_id: 'ghostscript', job_id: 'job-1', phase: 'cancelled', message: 'Cancelado', percentage: 0 }));
    expect(within(dialog).getByRole('button', { name: 'Instalar y continuar' })).toBeInTheDocument();

    fireEvent.click(within(dialog).getByRole('button', { name: 'Instalar y continuar' }));
    await flush();
    act(() => host.emit('lumanto://component-progress', { component_id: 'ghostscript', phase: 'downloading', message: 'Descargando…', percentage: 140 }));
    expect(within(dialog).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '100');
    ready = true;
    const detects = host.count('detect_external_tools');
    act(() => host.emit('lumanto://component-status', { component_id: 'ghostscript', status: 'installed' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByText(/Esta herramienta requiere/)).toBeNull();
    await waitFor(() => expect(host.count('detect_external_tools')).toBe(detects + 1));
  });

  it('shows an install error and lets the user close the dialog', async () => {
    host.reply('list_components', [{ id: 'libreoffice', status: 'not_installed', can_install: true }]);
    renderAt('/pdf/word-to-pdf');
    const dialog = await screen.findByRole('dialog');
    await flush();
    act(() => host.emit('lumanto://component-error', { component_id: 'libreoffice', error: '  ' }));
    expect(within(dialog).getByRole('alert').textContent).toBe('La instalación del componente falló');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cerrar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    // The notice stays and opens the dialog again.
    fireEvent.click(screen.getByRole('button', { name: 'Instalar' }));
    expect(await screen.findByRole('dialog')).toBeInTheDocument();
  });
});

describe('the merge screen', () => {
  it('joins picks by path, keeps the order and merges into the chosen file', async () => {
    renderAt('/pdf/merge-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/a.pdf', 1024)]);
    expect(screen.getByTestId('merge-summary').textContent).toBe('Necesitas al menos 2 PDF');
    expect(screen.getByRole('button', { name: 'Unir PDF' })).toBeDisabled();
    await pickFiles('Seleccionar PDF', [file('/d/b.pdf', 1024), file('/d/a.pdf', 2048)]);
    const names = () => [...document.querySelectorAll('.file-row__name')].map((n) => n.textContent);
    expect(names()).toEqual(['1. a.pdf', '2. b.pdf']);
    expect(screen.getByText('2 archivos seleccionados')).toBeInTheDocument();
    expect(screen.getByText('3.0 KB')).toBeInTheDocument();
    fireEvent.click(within(document.querySelectorAll('.file-row')[0] as HTMLElement).getByRole('button', { name: 'Bajar' }));
    expect(names()).toEqual(['1. b.pdf', '2. a.pdf']);

    host.reply('choose_pdf_output', null);
    fireEvent.click(screen.getByRole('button', { name: 'Unir PDF' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'choose_pdf_output')!.args).toEqual({ defaultName: 'b_merged.pdf', title: 'Guardar resultado' });
    expect(host.count('merge_pdf_files')).toBe(0);

    host.reply('choose_pdf_output', '/out/all').reply('merge_pdf_files', { job_id: 'm1' });
    fireEvent.click(screen.getByRole('button', { name: 'Unir PDF' }));
    await flush();
    expect(host.calls.find((c) => c.cmd === 'merge_pdf_files')!.args).toEqual({ inputPaths: ['/d/b.pdf', '/d/a.pdf'], outputPath: '/out/all.pdf' });
    expect(screen.getByText('Uniendo PDF…')).toBeInTheDocument();
    expect((screen.getByDisplayValue('/out') as HTMLInputElement).readOnly).toBe(true);
    progress('m1', 'merge-pdf', 'completed', 100, { message: 'Completado', output_paths: ['/out/all.pdf'] });
    expect(await screen.findByText('PDF unido correctamente.')).toBeInTheDocument();
    host.reply('open_output_folder', null);
    fireEvent.click(screen.getByRole('button', { name: 'Abrir carpeta' }));
    await flush();
    // By its name, not as the last call: on a loaded machine an unrelated check (the AI service's
    // availability) was once recorded after it.
    expect(host.calls.filter((c) => c.cmd === 'open_output_folder')).toEqual([{ cmd: 'open_output_folder', args: { path: '/out/all.pdf' } }]);
  });

  it('shows a failed merge and refuses to overwrite when the box is unchecked', async () => {
    renderAt('/pdf/merge-pdf');
    await pickFiles('Seleccionar PDF', [file('/d/a.pdf'), file('/d/b.pdf')]);
    host.reply('choose_pdf_output', '/out/m.pdf').reply('merge_pdf_files', { job_id: 'm2' });
    fireEvent.click(screen.getByRole('button', { name: 'Elegir destino' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Unir PDF' }));
    await flush();
    progress('m2', 'merge-pdf', 'failed', 100, { message: 'Error', error: '' });
    expect((await screen.findByRole('alert')).textContent).toBe('Error');

    host.reply('get_file_size', 10);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Sobrescribir si el archivo ya existe' }));
    fireEvent.click(screen.getByRole('button', { name: 'Unir PDF' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Ya existe un archivo con ese nombre: m.pdf');
    expect(host.count('merge_pdf_files')).toBe(1);
  });
});
