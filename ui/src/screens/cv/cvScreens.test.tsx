import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';
import type { CvDocument } from '../../bridge/commands';
import { createSampleCvContent } from './cvModel';

let host: FakeHost;
const cleanupStudio = () => {
  cleanup();
  vi.useRealTimers();
};
const topbar = () => document.querySelector('.cv-topbar') as HTMLElement;
const statusText = () => document.querySelector('.cv-status')!;
const location = () => screen.getByTestId('location').textContent;
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

function doc(id: string, title: string, extra: Partial<CvDocument> = {}): CvDocument {
  return {
    id, title, templateSlug: 'corporate-classic', language: 'es', content: createSampleCvContent(),
    createdAt: '2024-05-01T10:00:00.000+00:00', updatedAt: '2024-05-02T10:00:00.000+00:00', ...extra,
  };
}

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' }).reply('list_components', []);
});
afterEach(() => {
  vi.useRealTimers();
  installHost(undefined);
});

describe('the résumé hub', () => {
  it('lists the documents, saves a mis-encoded title once and creates from a card', async () => {
    const listed = [doc('a', 'Ana â€” CV'), doc('b', 'Luis — CV')];
    host.reply('list_cv_documents', listed);
    host.reply('get_cv_document', (args: Record<string, unknown>) => listed.find((d) => d.id === args.id));
    host.reply('save_cv_document', (args: Record<string, unknown>) => ({ ...(args.request as { document: CvDocument }).document, updatedAt: 'x' }));
    renderAt('/curriculum');
    expect(await screen.findByText('Ana — CV')).toBeInTheDocument();
    expect(screen.getByText('Luis — CV')).toBeInTheDocument();
    expect(screen.getByText('50 plantillas')).toBeInTheDocument();
    const saves = host.calls.filter((c) => c.cmd === 'save_cv_document');
    expect(saves).toHaveLength(1);
    expect((saves[0].args.request as { document: CvDocument }).document.title).toBe('Ana — CV');

    host.reply('create_cv_document', { ...doc('nuevo', 'x') });
    fireEvent.click(screen.getByRole('button', { name: /Dark Pro/ }));
    await act(async () => {});
    const request = host.calls.find((c) => c.cmd === 'create_cv_document')!.args.request as Record<string, unknown>;
    expect(request).toMatchObject({ title: 'Laura Martín Gómez — CV', template_slug: 'dark-pro', language: 'es' });
    expect((request.content as { customAccent: string }).customAccent).toBe('#38bdf8');
    expect(location()).toBe('/curriculum/studio/nuevo');
  });

  it('never saves a repaired title over a file the listed document did not come from', async () => {
    // intruso.json holds the id of another résumé, whose own file differs.
    host.reply('list_cv_documents', [doc('victima', 'Intruso â€” CV', { updatedAt: '2030-01-01T00:00:00+00:00' })]);
    host.reply('get_cv_document', doc('victima', 'Víctima — CV'));
    host.reply('save_cv_document', (args: Record<string, unknown>) => ({ ...(args.request as { document: CvDocument }).document }));
    renderAt('/curriculum');
    expect(await screen.findByText('Intruso — CV')).toBeInTheDocument();
    expect(host.count('get_cv_document')).toBe(1);
    expect(host.count('save_cv_document')).toBe(0);
  });

  it('shows the listing failure', async () => {
    host.reply('list_cv_documents', () => Promise.reject('No se pudo leer carpeta CV: Permission denied'));
    renderAt('/curriculum');
    expect(await screen.findByRole('alert')).toHaveTextContent('No se pudo leer carpeta CV: Permission denied');
  });

  it('deletes a row only after consent', async () => {
    host.reply('list_cv_documents', [doc('a', 'Ana — CV')]).reply('delete_cv_document', null);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    renderAt('/curriculum');
    await screen.findByText('Ana — CV');
    fireEvent.click(screen.getByRole('button', { name: 'Eliminar' }));
    expect(host.count('delete_cv_document')).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Eliminar' }));
    await act(async () => {});
    expect(confirm).toHaveBeenCalledWith('¿Eliminar este currículum de tu PC?');
    expect(host.calls.find((c) => c.cmd === 'delete_cv_document')!.args).toEqual({ id: 'a' });
    expect(screen.queryByText('Ana — CV')).toBeNull();
    confirm.mockRestore();
  });
});

describe('the résumé studio', () => {
  async function openStudio(stored = doc('d1', 'Laura — CV')) {
    vi.useFakeTimers();
    host.reply('get_cv_document', stored);
    renderAt('/curriculum/studio/d1');
    // The document loads, then the load guard lifts.
    await wait(50);
    await wait(200);
    return screen.getByLabelText('Nombre completo') as HTMLInputElement;
  }
  const sent = () => host.calls.filter((c) => c.cmd === 'save_cv_document').map((c) => (c.args.request as { document: CvDocument }).document);

  it('saves once, 1500 ms after the last keystroke', async () => {
    host.reply('save_cv_document', (args: Record<string, unknown>) => ({ ...(args.request as { document: CvDocument }).document }));
    const name = await openStudio();
    fireEvent.change(name, { target: { value: 'Laura M' } });
    await wait(1000);
    fireEvent.change(name, { target: { value: 'Laura Mar' } });
    await wait(1499);
    expect(sent()).toHaveLength(0);
    expect(statusText()).toHaveTextContent('Borrador local');
    await wait(1);
    expect(sent()).toHaveLength(1);
    expect((sent()[0].content as { personal: { fullName: string } }).personal.fullName).toBe('Laura Mar');
    expect(sent()[0]).toMatchObject({ id: 'd1', templateSlug: 'corporate-classic', language: 'es', createdAt: '2024-05-01T10:00:00.000+00:00' });
    expect(statusText()).toHaveTextContent('Guardado');
  });

  it('keeps a save overtaken by later edits dirty and stores the newer state', async () => {
    let answer: (d: CvDocument) => void = () => {};
    host.reply('save_cv_document', (args: Record<string, unknown>) => new Promise<CvDocument>((resolve) => (answer = () => resolve({ ...(args.request as { document: CvDocument }).document, title: 'Del host' }))));
    const name = await openStudio();
    fireEvent.change(name, { target: { value: 'Primera' } });
    await wait(1500);
    expect(sent()).toHaveLength(1);
    fireEvent.change(name, { target: { value: 'Segunda' } });
    await act(async () => answer(doc('d1', 'x')));
    expect(statusText()).toHaveTextContent('Borrador local');
    expect(screen.getByLabelText('Título del documento')).toHaveValue('Laura — CV');
    await wait(1500);
    expect(sent()).toHaveLength(2);
    expect((sent()[1].content as { personal: { fullName: string } }).personal.fullName).toBe('Segunda');
    await act(async () => answer(doc('d1', 'x')));
    expect(statusText()).toHaveTextContent('Guardado');
    expect(screen.getByLabelText('Título del documento')).toHaveValue('Del host');
  });

  it('saves pending edits at once when the studio is left', async () => {
    host.reply('save_cv_document', (args: Record<string, unknown>) => ({ ...(args.request as { document: CvDocument }).document }));
    const name = await openStudio();
    fireEvent.change(name, { target: { value: 'Sin esperar' } });
    fireEvent.click(screen.getByRole('button', { name: 'Volver a Currículums' }));
    host.reply('list_cv_documents', []);
    await wait(10);
    expect(location()).toBe('/curriculum');
    expect(sent()).toHaveLength(1);
    expect((sent()[0].content as { personal: { fullName: string } }).personal.fullName).toBe('Sin esperar');
  });

  it('shows the template pick in the preview and resets the accent', async () => {
    await openStudio();
    expect(document.querySelector('.cv-page .rb-doc--corporate')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Plantillas' }));
    fireEvent.change(screen.getByLabelText('Color de acento'), { target: { value: '#112233' } });
    expect(document.querySelector('.cv-page .rb-doc')!.getAttribute('style')).toContain('#112233');
    fireEvent.click(screen.getByRole('button', { name: /CV Europeo/ }));
    const page = document.querySelector('.cv-page .rb-doc')!;
    expect(page.className).toBe('rb-doc rb-doc--euro');
    expect(page.getAttribute('style')).toContain('#1e40af');
  });

  it('asks for LibreOffice before a PDF export and exports the DOCX with the resolved accent', async () => {
    host.reply('choose_pdf_output', '/out/Laura.docx').reply('export_cv_docx', '/out/Laura.docx').reply('open_output_file', null);
    host.reply('get_component_install_info', null);
    await openStudio(doc('d1', 'Laura/CV'));
    fireEvent.click(within(topbar()).getByRole('button', { name: 'PDF' }));
    await wait(50);
    expect(host.count('export_cv_pdf')).toBe(0);
    expect(host.count('choose_pdf_output')).toBe(0);
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    fireEvent.click(within(topbar()).getByRole('button', { name: 'DOCX' }));
    await wait(50);
    expect(host.calls.find((c) => c.cmd === 'choose_pdf_output')!.args).toEqual({ defaultName: 'Laura_CV.docx' });
    expect(host.calls.find((c) => c.cmd === 'export_cv_docx')!.args.request).toMatchObject({ output_path: '/out/Laura.docx', accent: '#1e3a5f' });
    expect(host.calls.find((c) => c.cmd === 'open_output_file')!.args).toEqual({ path: '/out/Laura.docx' });
  });

  it('lets the title follow the name until it is renamed, and says where an export was written', async () => {
    host.reply('save_cv_document', (args: Record<string, unknown>) => ({ ...(args.request as { document: CvDocument }).document }));
    host.reply('choose_pdf_output', '/out/Ana.docx').reply('export_cv_docx', '/out/Ana.docx').reply('open_output_file', null);
    const name = await openStudio(doc('d1', 'Laura Martín Gómez — CV'));
    const title = screen.getByLabelText('Título del documento');
    fireEvent.change(name, { target: { value: 'Ana Ruiz' } });
    expect(title).toHaveValue('Ana Ruiz — CV');
    fireEvent.click(within(topbar()).getByRole('button', { name: 'DOCX' }));
    await wait(50);
    expect(host.calls.find((c) => c.cmd === 'choose_pdf_output')!.args).toEqual({ defaultName: 'Ana Ruiz — CV.docx' });
    const notice = screen.getByText('DOCX exportado.').closest('.alert') as HTMLElement;
    expect(within(notice).getByText('/out/Ana.docx')).toBeInTheDocument();
    expect(within(notice).getByRole('button', { name: 'Abrir archivo' })).toBeInTheDocument();

    fireEvent.change(title, { target: { value: 'Mi CV' } });
    fireEvent.change(name, { target: { value: 'Ana Ruiz Sáez' } });
    expect(title).toHaveValue('Mi CV');
  });

  it('opens a document whose content holds nothing the studio wrote', async () => {
    for (const content of [{}, null, 'texto', { personal: 'x', sections: 5 }]) {
      const name = await openStudio(doc('d1', 'Vacío', { content }));
      expect(name.value).toBe('');
      expect(document.querySelector('.cv-page .rb-doc--corporate h1')!.textContent).toBe('Tu nombre');
      cleanupStudio();
    }
  });

  it('shows the not-found view when the document cannot be read', async () => {
    vi.useFakeTimers();
    host.reply('get_cv_document', () => Promise.reject('Validation: CV no encontrado: zz'));
    renderAt('/curriculum/studio/zz');
    await wait(200);
    expect(screen.getByRole('alert')).toHaveTextContent('CV no encontrado: zz');
  });
});
