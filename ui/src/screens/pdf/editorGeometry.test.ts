import { describe, expect, it } from 'vitest';
import type { EditorTextObject } from '../../bridge/commands';
import { editOfObject, editOfRegion, editRecord, namesGhostscript, spanned, targetPage, toPoints, toScreen, type PageView } from './editorGeometry';

// A Letter page rendered at 97 dpi and shown at half its width.
const view: PageView = { widthPx: 825, heightPx: 1067, pageWidthPt: 612, pageHeightPt: 792, displayScale: 0.5 };

const object = (over: Partial<EditorTextObject> = {}): EditorTextObject => ({
  id: 'direct:0:0:3', page_index: 0, text: 'Hola', x: 72, y: 700, width: 40, height: 12, font_size: 12,
  font_name: 'F1', color_rgb: [0, 0, 0], mode: 'direct', notes: null, ...over,
});

describe('editor boxes', () => {
  it('maps points to the shown image and back', () => {
    const s = toScreen({ x: 72, y: 700, width: 40, height: 12 }, view);
    expect(s.x).toBeCloseTo(72 * (825 / 612) * 0.5);
    expect(s.y).toBeCloseTo((792 - 712) * (1067 / 792) * 0.5);
    const p = toPoints(s, view);
    expect(p.x).toBeCloseTo(72);
    expect(p.y).toBeCloseTo(700);
    expect(p.width).toBeCloseTo(40);
    expect(p.height).toBeCloseTo(12);
  });

  it.each([[7.6, 10], [14.4, 14], [30, 30]])('an object of font size %s opens at %s', (size, opened) => {
    expect(editOfObject(object({ font_size: size }), view).fontSize).toBe(opened);
  });

  it('widens a small object box and allows direct edits only on direct objects', () => {
    const e = editOfObject(object(), view);
    expect(e.box.w).toBe(80);
    expect(e.box.h).toBe(28);
    expect(e.directAllowed).toBe(true);
    expect(editOfObject(object({ mode: 'visual_replace' }), view).directAllowed).toBe(false);
  });

  it('opens a region edit only for a drag over 12 pixels both ways', () => {
    expect(editOfRegion(spanned({ x: 50, y: 50 }, { x: 40, y: 90 }))).toBeNull();
    const e = editOfRegion(spanned({ x: 10, y: 10 }, { x: 23, y: 23 }));
    expect(e).not.toBeNull();
    expect(e!.box).toEqual({ x: 10, y: 10, w: 120, h: 28 });
    expect(e!.mode).toBe('visual_replace');
    expect(e!.objectId).toBeNull();
  });

  it('gives a 20 pixel region font size 14 and at least 18 points of height', () => {
    const e = editOfRegion({ x: 0, y: 0, w: 200, h: 20 })!;
    expect(e.fontSize).toBe(14);
    const r = editRecord({ ...e, text: '  Nuevo  ' }, 2, [], { ...view, displayScale: 10 })!;
    expect(r.height).toBe(18);
    expect(r.width).toBeGreaterThanOrEqual(24);
    expect(r.new_text).toBe('Nuevo');
    expect(r.page_index).toBe(2);
    expect(r.cover_previous).toBe(true);
    expect(r.color_rgb).toEqual([0.07, 0.07, 0.07]);
  });

  it('sends nothing for blank text and drops an id the page no longer lists', () => {
    const e = editOfObject(object(), view);
    expect(editRecord({ ...e, text: '   ' }, 0, [object()], view)).toBeNull();
    expect(editRecord({ ...e, text: 'x' }, 0, [object()], view)!.object_id).toBe('direct:0:0:3');
    const gone = editRecord({ ...e, text: 'x' }, 0, [object({ id: 'direct:0:0:9' })], view)!;
    expect(gone.object_id).toBeNull();
    expect(gone.cover_previous).toBe(false);
  });

  it('clamps page changes and ignores the same page', () => {
    expect(targetPage(2, 3, 3)).toBeNull();
    expect(targetPage(0, -1, 3)).toBeNull();
    expect(targetPage(0, 1, 3)).toBe(1);
    expect(targetPage(2, 9, 5)).toBe(4);
  });

  it('takes the word Ghostscript in any case, or the name of its program, as the cue', () => {
    const cases: [string, boolean][] = [
      ['Falta GHOSTSCRIPT para la vista previa', true],
      ['Falta Ghostscript para la vista previa. Ve a Ajustes → Componentes e instala o indica el programa gs.', true],
      ['Ve a Ajustes → Componentes e instala o indica el programa gs.', true],
      ['Para editar PDF hace falta (el programa gs). Instálalo para continuar.', true],
      ['Comprueba que gswin64c.exe esté instalado', true],
      ['Validación: Índice de página fuera de rango', false],
      ['El programa gsettings no responde', false],
    ];
    for (const [text, names] of cases) expect(namesGhostscript(text), text).toBe(names);
  });
});
