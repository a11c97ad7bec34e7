// The PDF editor's rules over boxes: page points (origin at the bottom-left of
// the rendered page) to pixels of the shown image (origin at its top-left) and
// back, and the sizes of the edit boxes the user opens.
import type { EditorTextEdit, EditorTextObject } from '../../bridge/commands';

export interface ScreenBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PointBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The shown page: its image in pixels, its size in points, the shown width over width_px. */
export interface PageView {
  widthPx: number;
  heightPx: number;
  pageWidthPt: number;
  pageHeightPt: number;
  displayScale: number;
}

export function toScreen(box: PointBox, v: PageView): ScreenBox {
  const sx = (v.widthPx / v.pageWidthPt) * v.displayScale;
  const sy = (v.heightPx / v.pageHeightPt) * v.displayScale;
  return { x: box.x * sx, y: (v.pageHeightPt - box.y - box.height) * sy, w: box.width * sx, h: box.height * sy };
}

export function toPoints(box: ScreenBox, v: PageView): PointBox {
  const px = v.pageWidthPt / v.widthPx;
  const py = v.pageHeightPt / v.heightPx;
  return {
    x: (box.x / v.displayScale) * px,
    y: v.pageHeightPt - ((box.y + box.h) / v.displayScale) * py,
    width: (box.w / v.displayScale) * px,
    height: (box.h / v.displayScale) * py,
  };
}

export const widen = (b: ScreenBox, minW: number, minH: number): ScreenBox => ({ ...b, w: Math.max(b.w, minW), h: Math.max(b.h, minH) });

/** The rectangle spanned by two points. */
export function spanned(a: { x: number; y: number }, b: { x: number; y: number }): ScreenBox {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
}

export type EditMode = 'direct' | 'visual_replace';

export interface ActiveEdit {
  objectId: string | null;
  text: string;
  fontSize: number;
  mode: EditMode;
  directAllowed: boolean;
  box: ScreenBox;
  /** Characters the run's font lacks, once the host said so: the next apply re-sets the line in Helvetica. */
  helveticaFor?: string;
}

/** The edit a click on a text object opens. */
export function editOfObject(o: EditorTextObject, v: PageView): ActiveEdit {
  return {
    objectId: o.id,
    text: o.text,
    fontSize: Math.max(10, Math.round(o.font_size)),
    mode: o.mode,
    directAllowed: o.mode === 'direct',
    box: widen(toScreen(o, v), 80, 28),
  };
}

/** The edit a dragged rectangle opens, or null when it is too small. */
export function editOfRegion(r: ScreenBox): ActiveEdit | null {
  if (!(r.w > 12 && r.h > 12)) return null;
  return { objectId: null, text: '', fontSize: Math.max(12, Math.round(r.h * 0.7)), mode: 'visual_replace', directAllowed: false, box: widen(r, 120, 28) };
}

/** What the host is sent for an edit; null when its text is blank. */
export function editRecord(edit: ActiveEdit, pageIndex: number, objects: readonly EditorTextObject[], v: PageView): EditorTextEdit | null {
  const text = edit.text.trim();
  if (!text) return null;
  const p = toPoints(edit.box, v);
  return {
    object_id: edit.objectId && objects.some((o) => o.id === edit.objectId) ? edit.objectId : null,
    page_index: pageIndex,
    mode: edit.mode,
    new_text: text,
    x: p.x,
    y: p.y,
    width: Math.max(p.width, 24),
    height: Math.max(p.height, edit.fontSize + 4),
    font_size: edit.fontSize,
    color_rgb: [0.07, 0.07, 0.07],
    cover_previous: edit.mode === 'visual_replace',
    align: 'left',
    // A change of font is applied only once the user was told.
    allow_helvetica: edit.helveticaFor !== undefined,
  };
}

/** The page a change of page goes to, or null when there is nothing to do. */
export function targetPage(current: number, wanted: number, pageCount: number): number | null {
  const to = Math.min(Math.max(wanted, 0), Math.max(pageCount - 1, 0));
  return to === current ? null : to;
}

const NEEDS_HELVETICA = /La fuente de este texto no (?:tiene estos caracteres: (.*?)|puede escribirlo así)\. Si lo aplicas, la línea se escribirá en Helvetica/s;

/** The characters a direct edit's font lacks when the host refused it for that reason ('' when it named none), else null. */
export function helveticaNeededFor(text: string): string | null {
  const m = NEEDS_HELVETICA.exec(text);
  return m ? (m[1] ?? '') : null;
}

/**
 * A host text that sends the user to the Ghostscript component: it names the
 * program by its name or by its file ("el programa gs", the Windows gswin64c).
 */
export const namesGhostscript = (text: string) => /ghostscript|gswin64c|\bprograma gs\b/i.test(text);
