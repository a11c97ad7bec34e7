import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState, type ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import '../../i18n';
import { PageDeletePicker } from './PageDeletePicker';
import { dropIndexAt, PageReorderPicker } from './PageReorderPicker';
import { PageRotatePicker } from './PageRotatePicker';
import type { PagePickerProps } from './usePdfPages';

const NO_THUMBS = 'No se pueden mostrar las miniaturas en este equipo (falta Ghostscript). Puedes marcar las páginas igualmente por su número.';
const UNREADABLE = 'No se pudieron leer las páginas de este PDF.';

let host: FakeHost;
let changes: string[];
const flush = () => act(async () => {});
const thumbs = (n: number) => Array.from({ length: n }, (_, i) => `PNG${i + 1}`);

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  changes = [];
});
afterEach(() => {
  installHost(undefined);
});

/** Holds the pages option as the tool page does and shows its text. */
function Holder({ Picker, path, initial }: { Picker: ComponentType<PagePickerProps>; path: string | null; initial: string }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <Picker
        path={path}
        value={value}
        onChange={(text) => {
          changes.push(text);
          setValue(text);
        }}
      />
      <output data-testid="value">{value}</output>
    </>
  );
}

async function mount(Picker: ComponentType<PagePickerProps>, initial: string, path: string | null = '/docs/a.pdf') {
  const view = render(<Holder Picker={Picker} path={path} initial={initial} />);
  await flush();
  return view;
}
const value = () => screen.getByTestId('value').textContent;

function pages(count: number, images: string[] | (() => Promise<never>)) {
  host.reply('pdf_page_count', count).reply('pdf_page_thumbnails', images);
}

describe('PageDeletePicker', () => {
  it('marks pages in the compact form but never the last page left', async () => {
    pages(3, thumbs(3));
    await mount(PageDeletePicker, '');
    fireEvent.click(screen.getByRole('button', { name: 'Página 1' }));
    fireEvent.click(screen.getByRole('button', { name: 'Página 2' }));
    expect(value()).toBe('1-2');
    expect(screen.getByText('Marcadas 2 de 3 páginas para eliminar.')).toBeInTheDocument();

    const last = screen.getByRole('button', { name: 'Página 3' });
    expect(last).toBeDisabled();
    expect(last).toHaveAttribute('title', 'Debe quedar al menos una página.');
    fireEvent.click(last);
    expect(value()).toBe('1-2');

    fireEvent.click(screen.getByRole('button', { name: 'Página 1' }));
    expect(value()).toBe('2');
    expect(last).toBeEnabled();
    fireEvent.click(screen.getByRole('button', { name: 'Deshacer selección' }));
    expect(value()).toBe('');
    expect(screen.getByText('Marca al menos una página para eliminar.')).toBeInTheDocument();
  });

  it.each(['1-3', '3,2,1', 'ALL'])('clears %j, which would delete every page, once the count arrives', async (initial) => {
    pages(3, thumbs(3));
    await mount(PageDeletePicker, initial);
    expect(value()).toBe('');
    expect(screen.getByText('Marcadas 0 de 3 páginas para eliminar.')).toBeInTheDocument();
  });

  it('locks the only page of a one-page document', async () => {
    pages(1, thumbs(1));
    await mount(PageDeletePicker, '');
    expect(screen.getByRole('button', { name: 'Página 1' })).toBeDisabled();
    expect(screen.getByText('Este PDF tiene una sola página.')).toBeInTheDocument();
    expect(screen.getByText('No se puede eliminar la única página de un documento.')).toBeInTheDocument();
  });

  it('shows page numbers and the note when the thumbnails fail', async () => {
    pages(2, () => Promise.reject('Ghostscript no está instalado'));
    const { container } = await mount(PageDeletePicker, '');
    expect(screen.getByText(NO_THUMBS)).toBeInTheDocument();
    expect(container.querySelector('img')).toBeNull();
    expect(within(screen.getByRole('button', { name: 'Página 2' })).getByText('2')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Página 2' }));
    expect(value()).toBe('2');
  });

  it.each([
    [
      'PDF: El PDF no tiene páginas',
      'No se pudieron preparar las miniaturas: El PDF no tiene páginas. Puedes marcar las páginas igualmente por su número.',
    ],
    [
      'Ghostscript tardó demasiado (más de 13 s) y se detuvo.',
      'No se pudieron preparar las miniaturas: Ghostscript tardó demasiado (más de 13 s) y se detuvo. Puedes marcar las páginas igualmente por su número.',
    ],
    ['Ghostscript no está disponible. Instálalo desde Ajustes → Componentes.', NO_THUMBS],
  ])('says why the thumbnails failed: %j', async (reason, note) => {
    pages(2, () => Promise.reject(reason));
    await mount(PageDeletePicker, '');
    expect(screen.getByText(note)).toBeInTheDocument();
    expect(within(screen.getByRole('button', { name: 'Página 2' })).getByText('2')).toBeInTheDocument();
  });

  it('draws images for the pages that have one and numbers for the rest', async () => {
    pages(205, thumbs(200));
    const { container } = await mount(PageDeletePicker, '');
    expect(container.querySelectorAll('img')).toHaveLength(200);
    const img = within(screen.getByRole('button', { name: 'Página 200' })).getByRole('presentation');
    expect(img).toHaveAttribute('src', 'data:image/png;base64,PNG200');
    const after = screen.getByRole('button', { name: 'Página 201' });
    expect(after.querySelector('img')).toBeNull();
    expect(within(after).getByText('201')).toBeInTheDocument();
    expect(screen.queryByText(NO_THUMBS)).toBeNull();
  });

  it.each([
    [5, 2, 'Solo se muestran las miniaturas de las primeras 2 páginas: las demás tardaban demasiado en prepararse. Puedes marcarlas igualmente por su número.'],
    [5, 1, 'Solo se muestra la miniatura de la primera página: las demás tardaban demasiado en prepararse. Puedes marcarlas igualmente por su número.'],
    [3, 0, 'Las miniaturas tardaban demasiado en prepararse y se dejaron de lado. Puedes marcar las páginas igualmente por su número.'],
  ])('of %i pages with %i thumbnails in time, says the rest took too long', async (count, shown, note) => {
    pages(count, thumbs(shown));
    const { container } = await mount(PageDeletePicker, '');
    expect(screen.getByText(note)).toBeInTheDocument();
    expect(screen.queryByText(NO_THUMBS)).toBeNull();
    expect(container.querySelectorAll('img')).toHaveLength(shown);
    expect(within(screen.getByRole('button', { name: `Página ${count}` })).getByText(String(count))).toBeInTheDocument();
  });

  it('says the document is unreadable, and why, and leaves the option alone when the count fails', async () => {
    host.reply('pdf_page_count', () => Promise.reject('PDF: archivo dañado'));
    await mount(PageDeletePicker, '');
    expect(screen.getByText(`${UNREADABLE} archivo dañado.`)).toBeInTheDocument();
    expect(changes).toEqual([]);
    expect(host.count('pdf_page_thumbnails')).toBe(0);
  });

  it('asks nothing without a file', async () => {
    await mount(PageDeletePicker, '', null);
    expect(screen.getByText('Selecciona primero un PDF para ver sus páginas.')).toBeInTheDocument();
    expect(host.calls).toEqual([]);
  });

  it('drops the reply for a file that is no longer shown', async () => {
    const slow: Record<string, (n: number) => void> = {};
    host.reply('pdf_page_count', ({ path }: Record<string, unknown>) => new Promise((resolve) => (slow[path as string] = resolve)));
    host.reply('pdf_page_thumbnails', []);
    const view = await mount(PageDeletePicker, '', '/docs/old.pdf');
    expect(screen.getByText('Cargando páginas…')).toBeInTheDocument();
    view.rerender(<Holder Picker={PageDeletePicker} path="/docs/new.pdf" initial="" />);
    await flush();
    await act(async () => slow['/docs/new.pdf'](2));
    await act(async () => slow['/docs/old.pdf'](9));
    expect(screen.getByText('Marcadas 0 de 2 páginas para eliminar.')).toBeInTheDocument();
    expect(host.calls.filter((c) => c.cmd === 'pdf_page_thumbnails').map((c) => c.args.path)).toEqual(['/docs/new.pdf']);
  });
});

describe('PageRotatePicker', () => {
  it('turns a page by 90° per click and drops it from the turns after a full circle', async () => {
    pages(3, thumbs(3));
    const { container } = await mount(PageRotatePicker, '');
    const seen: [string | null, string | undefined, string | null][] = [];
    for (let i = 0; i < 4; i++) {
      fireEvent.click(screen.getByTitle('Girar la página 2'));
      const card = screen.getByTitle('Girar la página 2');
      seen.push([value(), card.querySelector('img')?.style.transform, card.textContent]);
    }
    expect(seen).toEqual([
      ['2:90', 'rotate(90deg) scale(0.72)', 'Página 2 · 90°'],
      ['2:180', 'rotate(180deg)', 'Página 2 · 180°'],
      ['2:270', 'rotate(270deg) scale(0.72)', 'Página 2 · 270°'],
      ['', 'rotate(0deg)', 'Página 2 · 0°'],
    ]);
    expect(container.querySelector('.page-card--spun')).toBeNull();
  });

  it('writes the turns in page order, counts them and resets them', async () => {
    pages(5, thumbs(5));
    await mount(PageRotatePicker, '');
    fireEvent.click(screen.getByTitle('Girar la página 5'));
    fireEvent.click(screen.getByTitle('Girar la página 5'));
    fireEvent.click(screen.getByTitle('Girar la página 2'));
    expect(value()).toBe('2:90,5:180');
    expect(screen.getByText('2 de 5 páginas con giro.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Sin giros' }));
    expect(value()).toBe('');
    expect(screen.getByText('5 páginas. Pulsa una para girarla 90°.')).toBeInTheDocument();
  });

  it('starts a newly read file without turns', async () => {
    pages(3, thumbs(3));
    const view = await mount(PageRotatePicker, '');
    fireEvent.click(screen.getByTitle('Girar la página 1'));
    expect(value()).toBe('1:90');
    view.rerender(<Holder Picker={PageRotatePicker} path="/docs/b.pdf" initial="" />);
    await flush();
    expect(value()).toBe('');
    expect(screen.getByText('Página 1 · 0°')).toBeInTheDocument();
  });

  it('keeps the option when the count cannot be read', async () => {
    host.reply('pdf_page_count', () => Promise.reject('PDF: archivo dañado'));
    await mount(PageRotatePicker, '');
    expect(screen.getByText(`${UNREADABLE} archivo dañado.`)).toBeInTheDocument();
    expect(changes).toEqual([]);
  });
});

describe('PageReorderPicker', () => {
  const cards = () => screen.getAllByRole('group');
  // jsdom lays nothing out: put the cards in one row, 100 px apart.
  function layOut(width = 90) {
    cards().forEach((card, i) => {
      const left = i * 100;
      card.getBoundingClientRect = () => ({ left, right: left + width, top: 0, bottom: 120, x: left, y: 0, width, height: 120, toJSON: () => ({}) });
    });
  }
  function drag(card: HTMLElement, from: [number, number], to: [number, number], end: 'pointerUp' | 'pointerCancel' = 'pointerUp') {
    fireEvent.pointerDown(card, { button: 0, pointerId: 7, clientX: from[0], clientY: from[1] });
    fireEvent.pointerMove(card, { pointerId: 7, clientX: (from[0] + to[0]) / 2, clientY: (from[1] + to[1]) / 2 });
    fireEvent.pointerMove(card, { pointerId: 7, clientX: to[0], clientY: to[1] });
    fireEvent[end](card, { pointerId: 7, clientX: to[0], clientY: to[1] });
  }

  it('sets the identity order once the count arrives', async () => {
    pages(3, thumbs(3));
    await mount(PageReorderPicker, 'all');
    expect(value()).toBe('1,2,3');
    expect(cards().map((c) => c.getAttribute('aria-label'))).toEqual(['Pos. 1 · pág. 1', 'Pos. 2 · pág. 2', 'Pos. 3 · pág. 3']);
    expect(screen.getByText('3 páginas. Arrástralas o usa las flechas para cambiar el orden.')).toBeInTheDocument();
  });

  it('moves pages with the arrows, which stop at the ends, and restores the original order', async () => {
    pages(3, thumbs(3));
    await mount(PageReorderPicker, 'all');
    expect(within(cards()[0]).getByRole('button', { name: 'Mover a la izquierda' })).toBeDisabled();
    expect(within(cards()[2]).getByRole('button', { name: 'Mover a la derecha' })).toBeDisabled();
    fireEvent.click(within(cards()[0]).getByRole('button', { name: 'Mover a la derecha' }));
    expect(value()).toBe('2,1,3');
    fireEvent.click(within(cards()[2]).getByRole('button', { name: 'Mover a la izquierda' }));
    expect(value()).toBe('2,3,1');
    // The card keeps its own image wherever it goes.
    expect(cards()[0].querySelector('img')).toHaveAttribute('src', 'data:image/png;base64,PNG2');
    expect(screen.getByText('3 páginas con un orden nuevo.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Orden original' }));
    expect(value()).toBe('1,2,3');
  });

  // Cards touch here, so a few pixels carry the pointer from the first card onto the second.
  it.each<[string, [number, number], string]>([
    ['under 6 px is a click, not a move', [102, 62], '1,2,3'],
    ['of 6 px is a drag', [103, 60], '2,1,3'],
  ])('a press from the edge of a card moving %s', async (_, to, order) => {
    pages(3, thumbs(3));
    await mount(PageReorderPicker, 'all');
    layOut(100);
    drag(cards()[0], [97, 60], to);
    expect(value()).toBe(order);
  });

  it.each<[string, [number, number], string]>([
    ['onto a card', [250, 60], '2,3,1'],
    ['into the gap nearer the second card', [193, 60], '2,1,3'],
    ['below the row, nearest the last card', [260, 400], '2,3,1'],
  ])('drops a dragged card %s', async (_, to, order) => {
    pages(3, thumbs(3));
    await mount(PageReorderPicker, 'all');
    layOut();
    drag(cards()[0], [45, 60], to);
    expect(value()).toBe(order);
    expect(document.querySelector('.page-card--dragging')).toBeNull();
  });

  it('follows the pointer while dragging and moves nothing when the pointer is cancelled', async () => {
    pages(3, thumbs(3));
    await mount(PageReorderPicker, 'all');
    layOut();
    const first = cards()[0];
    fireEvent.pointerDown(first, { button: 0, pointerId: 3, clientX: 45, clientY: 60 });
    fireEvent.pointerMove(first, { pointerId: 3, clientX: 245, clientY: 70 });
    expect(first).toHaveClass('page-card--dragging');
    expect(first.style.transform).toBe('translate(200px, 10px)');
    expect(cards()[2]).toHaveClass('page-card--drop');
    fireEvent.pointerCancel(first, { pointerId: 3 });
    expect(value()).toBe('1,2,3');
    expect(first).not.toHaveClass('page-card--dragging');
  });

  it('starts no drag from an arrow button or a secondary button', async () => {
    pages(3, thumbs(3));
    await mount(PageReorderPicker, 'all');
    layOut();
    drag(within(cards()[0]).getByRole('button', { name: 'Mover a la derecha' }), [45, 110], [250, 60]);
    fireEvent.pointerDown(cards()[0], { button: 2, pointerId: 8, clientX: 45, clientY: 60 });
    fireEvent.pointerMove(cards()[0], { pointerId: 8, clientX: 250, clientY: 60 });
    fireEvent.pointerUp(cards()[0], { pointerId: 8, clientX: 250, clientY: 60 });
    expect(value()).toBe('1,2,3');
  });

  it.each<[string, [number, number], number]>([
    ['inside a card, though nearer the centre of another', [195, 98], 0],
    ['in the open, by the nearest centre', [150, 190], 1],
  ])('aims the drop %s', (_, [x, y], index) => {
    // A wide first card and a small second one below its right end.
    const rects = [
      { left: 0, right: 200, top: 0, bottom: 100 },
      { left: 120, right: 180, top: 120, bottom: 180 },
    ];
    expect(dropIndexAt(rects, x, y)).toBe(index);
  });

  it('keeps "all" and shows the unreadable text when the count fails', async () => {
    host.reply('pdf_page_count', () => Promise.reject('PDF: archivo dañado'));
    await mount(PageReorderPicker, 'all');
    expect(screen.getByText(`${UNREADABLE} archivo dañado.`)).toBeInTheDocument();
    expect(value()).toBe('all');
  });
});
