import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';
import { session } from '../../bridge/session';

let host: FakeHost;
const flush = () => act(async () => {});
const GS_READY = [{ id: 'ghostscript', status: 'installed', executable_path: '/usr/bin/gs' }];
const SESSION = { session_id: 's1', path: '/d/Informe.pdf', page_count: 3, page_width_pt: 612, page_height_pt: 792 };
const page = (i: number) => ({ page_index: i, width_px: 612, height_px: 792, scale: 1.35, png_base64: 'iVBORw0KGgo=', page_width_pt: 612, page_height_pt: 792 });
const OBJECT = {
  id: 'direct:0:0:3', page_index: 0, text: 'Hola', x: 72, y: 700, width: 40, height: 12, font_size: 14.4,
  font_name: 'F1', color_rgb: [0, 0, 0], mode: 'direct', notes: 'Edición directa: cambia el texto dentro del contenido original.',
};

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
  host.reply('list_components', GS_READY);
  host.reply('select_pdf_files', [{ path: '/d/Informe.pdf', name: 'Informe.pdf', size_bytes: 10 }]);
  host.reply('editor_open', SESSION).reply('editor_close', null);
  host.reply('editor_render_page', (a: Record<string, unknown>) => page(a.pageIndex as number));
  host.reply('editor_text_objects', (a: Record<string, unknown>) => (a.pageIndex === 0 ? [OBJECT] : []));
  host.reply('editor_page_scan_info', (a: Record<string, unknown>) => ({ page_index: a.pageIndex, looks_scanned: a.pageIndex === 1, selectable_chars: 0, tesseract_available: true }));
});
afterEach(() => installHost(undefined));

async function openDocument() {
  const view = renderAt('/pdf/edit-pdf');
  const open = await screen.findByRole('button', { name: 'Abrir PDF' });
  // Enabled once the component list says Ghostscript is there.
  await waitFor(() => expect(open).toBeEnabled());
  fireEvent.click(open);
  await flush();
  return view;
}

const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

/** A way out that is held: the question shows, and staying keeps the screen. */
async function askedAndStayed(leave: () => void) {
  leave();
  await flush();
  expect(screen.getByRole('dialog')).toHaveTextContent('Hay cambios sin guardar');
  expect(screen.getByTestId('location')).toHaveTextContent('/pdf/edit-pdf');
  fireEvent.click(screen.getByRole('button', { name: 'Seguir editando' }));
  await flush();
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(screen.getByTestId('location')).toHaveTextContent('/pdf/edit-pdf');
}

describe('the PDF editor screen', () => {
  it('opens a PDF, edits a text box in place and saves under a new name', async () => {
    await openDocument();
    expect(calls('editor_open')).toEqual([{ path: '/d/Informe.pdf' }]);
    expect(calls('editor_render_page')).toEqual([{ sessionId: 's1', pageIndex: 0, scale: 1.35 }]);
    expect(screen.getByTestId('editor-page')).toHaveTextContent('1 / 3');
    expect(screen.getByText('0 cambio(s) pendiente(s)')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    const box = screen.getByTestId('editor-text') as HTMLTextAreaElement;
    expect(box.value).toBe('Hola');
    expect(screen.getByText('Editando en la página…')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Editar contenido original' })).toBeEnabled();
    host.reply('editor_apply_text_edit', null);
    fireEvent.change(box, { target: { value: ' Adiós ' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await flush();
    const [sent] = calls('editor_apply_text_edit');
    expect(sent).toMatchObject({
      sessionId: 's1',
      edit: { object_id: 'direct:0:0:3', page_index: 0, mode: 'direct', new_text: 'Adiós', font_size: 14, cover_previous: false, align: 'left', color_rgb: [0.07, 0.07, 0.07] },
    });
    const e = (sent as { edit: { x: number; y: number; width: number; height: number } }).edit;
    expect(e.x).toBeCloseTo(72);
    // The box was widened to 28 pixels high, downwards from the object's top.
    expect(e.y + e.height).toBeCloseTo(712);
    expect(screen.getByText('1 cambio(s) pendiente(s)')).toBeInTheDocument();
    expect(calls('editor_render_page')).toHaveLength(2);
    expect(screen.queryByTestId('editor-text')).toBeNull();

    host.reply('choose_pdf_output', '/out/Informe_edited.pdf').reply('editor_save', null);
    fireEvent.click(screen.getAllByRole('button', { name: 'Guardar PDF' })[0]);
    await flush();
    expect(calls('choose_pdf_output')[0]).toMatchObject({ defaultName: 'Informe_edited.pdf' });
    expect(calls('editor_save')).toEqual([{ sessionId: 's1', outputPath: '/out/Informe_edited.pdf' }]);
    expect(screen.getByText('PDF guardado correctamente.')).toBeInTheDocument();
  });

  it('sends nothing for a blank text, and Escape drops the edit without applying it on blur', async () => {
    await openDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: '   ' } });
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
    await flush();
    expect(screen.queryByTestId('editor-text')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'otro' } });
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Escape' });
    await flush();
    expect(calls('editor_apply_text_edit')).toHaveLength(0);
  });

  it('keeps the edit open with the host text when the host refuses it', async () => {
    await openDocument();
    host.reply('editor_apply_text_edit', () => {
      throw 'Validación: Ninguna fuente disponible puede escribir estos caracteres: Ω. Quítalos o usa reemplazo visual.';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'Ω' } });
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Ninguna fuente disponible puede escribir estos caracteres: Ω');
    expect(screen.getByTestId('editor-text')).toBeInTheDocument();
  });

  it('shows the scanned notice, stays on the page when a render fails and asks for Ghostscript', async () => {
    await openDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Página siguiente' }));
    await flush();
    expect(screen.getByTestId('editor-page')).toHaveTextContent('2 / 3');
    expect(screen.getByText('Esta página parece escaneada')).toBeInTheDocument();
    // A scanned page still takes a dragged area.
    const layer = screen.getByTestId('editor-layer');
    layer.getBoundingClientRect = () => ({ left: 0, top: 0, width: 612, height: 792, x: 0, y: 0, right: 612, bottom: 792, toJSON: () => ({}) });
    fireEvent.pointerDown(layer, { clientX: 20, clientY: 20 });
    fireEvent.pointerMove(layer, { clientX: 60, clientY: 50 });
    fireEvent.pointerUp(layer, { clientX: 60, clientY: 50 });
    expect(screen.getByTestId('editor-text')).toHaveStyle({ left: '20px', top: '20px', width: '120px', height: '30px' });
    expect(screen.getByText('Este bloque no se puede decodificar con seguridad; solo permite reemplazo visual.')).toBeInTheDocument();
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Escape' });
    const listed = calls('list_components').length;
    host.reply('editor_render_page', () => {
      throw 'Falta Ghostscript para la vista previa. Ve a Ajustes → Componentes e instala o indica el programa gs.';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Página siguiente' }));
    await flush();
    expect(screen.getByTestId('editor-page')).toHaveTextContent('2 / 3');
    expect(screen.getByRole('alert')).toHaveTextContent('Falta Ghostscript para la vista previa');
    expect(calls('list_components').length).toBeGreaterThan(listed);
    // Ghostscript is installed but failed: its dialog opens all the same.
    expect(await screen.findByRole('dialog')).toHaveTextContent(/Ghostscript/i);
  });

  it('asks before leaving or opening another file with unsaved edits, and closes its session on leaving', async () => {
    const view = await openDocument();
    host.reply('editor_apply_text_edit', null);
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'Nuevo' } });
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
    await flush();

    fireEvent.click(screen.getAllByRole('button', { name: 'Abrir PDF' })[0]);
    expect(screen.getByRole('dialog')).toHaveTextContent('Hay cambios sin guardar');
    fireEvent.click(screen.getByRole('button', { name: 'Seguir editando' }));
    expect(calls('editor_open')).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: /Volver/ }));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Descartar cambios' }));
    await flush();
    expect(calls('editor_close')).toEqual([{ sessionId: 's1' }]);
    view.unmount();
  });

  it('holds every way out while edits are unsaved, keeps the session after a cancelled open, and clears the count on save', async () => {
    await openDocument();
    host.reply('editor_apply_text_edit', null);
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'Nuevo' } });
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
    await flush();

    // A sidebar item is held at the router and asked about.
    await askedAndStayed(() => fireEvent.click(screen.getByRole('button', { name: 'Inicio' })));
    expect(calls('editor_close')).toHaveLength(0);

    // Discarding for another file, then cancelling the file dialog, keeps the old session and its guard.
    host.reply('select_pdf_files', []);
    fireEvent.click(screen.getAllByRole('button', { name: 'Abrir PDF' })[0]);
    fireEvent.click(screen.getByRole('button', { name: 'Descartar cambios' }));
    await flush();
    expect(calls('editor_close')).toHaveLength(0);
    expect(screen.getByText('1 cambio(s) pendiente(s)')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Inicio' }));
    await flush();
    expect(screen.getByRole('dialog')).toHaveTextContent('Hay cambios sin guardar');
    fireEvent.click(screen.getByRole('button', { name: 'Seguir editando' }));
    await flush();

    // Once saved, the count clears and leaving asks nothing.
    host.reply('choose_pdf_output', '/out/Informe_edited.pdf').reply('editor_save', null);
    fireEvent.click(screen.getAllByRole('button', { name: 'Guardar PDF' })[0]);
    await flush();
    expect(screen.getByText('0 cambio(s) pendiente(s)')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Inicio' }));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/$/);
    expect(calls('editor_close')).toEqual([{ sessionId: 's1' }]);
  });

  it('holds the way out while the box holds typed text that was never applied', async () => {
    const first = await openDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    // The text as listed is no work of the user's.
    fireEvent.click(screen.getByRole('button', { name: 'Inicio' }));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/$/);
    first.unmount();

    await openDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'Hola mundo' } });
    // The click that leaves also blurs the box, which starts applying what it holds.
    host.reply('editor_apply_text_edit', () => new Promise(() => {}));
    await askedAndStayed(() => {
      fireEvent.blur(screen.getByTestId('editor-text'));
      fireEvent.click(screen.getByRole('button', { name: 'Inicio' }));
    });
    expect(screen.getByTestId('editor-text')).toHaveValue('Hola mundo');
  });

  it('tells the host of typed text until it is applied, and Escape on the question keeps editing', async () => {
    await openDocument();
    host.reply('editor_set_typed', null).reply('editor_apply_text_edit', null);
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    await flush();
    // The text as listed is no work of the user's.
    expect(calls('editor_set_typed')).toHaveLength(0);
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'Tecleado' } });
    await flush();
    expect(calls('editor_set_typed')).toEqual([{ sessionId: 's1', typed: true }]);
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
    await flush();
    expect(calls('editor_set_typed')).toEqual([{ sessionId: 's1', typed: true }, { sessionId: 's1', typed: false }]);

    fireEvent.click(screen.getByRole('button', { name: 'Inicio' }));
    await flush();
    expect(screen.getByRole('dialog')).toHaveTextContent('Hay cambios sin guardar');
    expect(screen.getByRole('button', { name: 'Seguir editando' })).toHaveFocus();
    fireEvent.keyDown(window, { key: 'Escape' });
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('location')).toHaveTextContent('/pdf/edit-pdf');
  });

  it('signs out only once leaving the unsaved edits was agreed', async () => {
    act(() => session.signedIn('ana@example.com'));
    try {
      await openDocument();
      host.reply('editor_apply_text_edit', null).reply('account_logout', null);
      fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
      fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'Nuevo' } });
      fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
      await flush();

      const signOut = () => {
        fireEvent.click(screen.getByRole('button', { name: /ana@example.com/ }));
        fireEvent.click(screen.getByRole('menuitem', { name: 'Cerrar sesión' }));
      };
      await askedAndStayed(signOut);
      expect(session.email()).toBe('ana@example.com');
      expect(calls('account_logout')).toHaveLength(0);

      signOut();
      await flush();
      fireEvent.click(screen.getByRole('button', { name: 'Descartar cambios' }));
      await flush();
      expect(screen.getByTestId('location')).toHaveTextContent('/login');
      expect(session.email()).toBeNull();
      expect(calls('account_logout')).toHaveLength(1);
      expect(calls('editor_close')).toEqual([{ sessionId: 's1' }]);
    } finally {
      act(() => session.signedOut());
    }
  });

  it('says a line will be re-set in Helvetica before it is, and applies it on the next Enter', async () => {
    await openDocument();
    host.reply('editor_apply_text_edit', (a: Record<string, unknown>) => {
      if (!(a.edit as { allow_helvetica?: boolean }).allow_helvetica)
        throw 'Validación: La fuente de este texto no tiene estos caracteres: ñ. Si lo aplicas, la línea se escribirá en Helvetica y cambiará de aspecto.';
      return null;
    });
    fireEvent.click(screen.getByRole('button', { name: 'Hola' }));
    fireEvent.change(screen.getByTestId('editor-text'), { target: { value: 'Año' } });
    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
    await flush();
    expect(screen.getByTestId('editor-helvetica')).toHaveTextContent('La fuente del PDF no tiene «ñ»: esta línea se escribirá en Helvetica');
    expect(screen.getByTestId('editor-text')).toBeInTheDocument();
    expect(screen.getByText('0 cambio(s) pendiente(s)')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();

    // Leaving the box is no go-ahead: it stays, with its note, and nothing is sent.
    fireEvent.blur(screen.getByTestId('editor-text'));
    await flush();
    expect(calls('editor_apply_text_edit')).toHaveLength(1);
    expect(screen.getByTestId('editor-text')).toHaveValue('Año');
    expect(screen.getByTestId('editor-helvetica')).toBeInTheDocument();

    fireEvent.keyDown(screen.getByTestId('editor-text'), { key: 'Enter' });
    await flush();
    expect(calls('editor_apply_text_edit').map((c) => (c as { edit: { allow_helvetica: boolean } }).edit.allow_helvetica)).toEqual([false, true]);
    expect(screen.getByText('1 cambio(s) pendiente(s)')).toBeInTheDocument();
    expect(screen.queryByTestId('editor-text')).toBeNull();
  });
});
