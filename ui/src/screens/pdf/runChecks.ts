import type { PdfToolSpec } from '../../catalog/types';
import { isAllSelection, parsePageSelection } from './pageText';
import type { PdfOptions, SelectedFile } from '../../bridge/commands';


export function initialOptions(slug: string): PdfOptions {
  return {
    pages: slug === 'delete-pages-pdf' || slug === 'rotate-pdf' ? '' : 'all',
    degrees: 90,
    margin_pt: 24,
    password: '',
    text: '',
    lang: 'spa+eng',
    target_lang: 'español',
  };
}

/** The pages option after a new pick: the tool's initial value. */
export const pagesAfterPick = (slug: string) => initialOptions(slug).pages;

/** Whether the inputs a tool cannot run without are present. */
export function toolInputsPresent(slug: string, o: PdfOptions): boolean {
  switch (slug) {
    case 'delete-pages-pdf':
    case 'reorder-pages-pdf':
      return !isAllSelection(o.pages);
    case 'rotate-pdf':
      return o.pages.includes(':');
    case 'unlock-pdf':
    case 'protect-pdf':
      return o.password.trim() !== '';
    case 'watermark-pdf':
      return o.text.trim() !== '';
    default:
      return true;
  }
}

export interface CheckContext {
  spec: PdfToolSpec;
  files: readonly SelectedFile[];
  options: PdfOptions;
  groqConfigured: boolean | null;
  pageCount: (path: string) => Promise<number>;
}

/** A failed check as a dictionary key with its values. */
export type CheckFailure = { key: string; values?: Record<string, unknown> };

/** The checks between the component check and the output choice, in order; the first failure stops. */
export async function checkRun({ spec, files, options, groqConfigured, pageCount }: CheckContext): Promise<CheckFailure | null> {
  const minFiles = spec.minFiles || 1;
  if (files.length < minFiles) return { key: 'pdf.toolNeedFiles', values: { count: minFiles } };
  const slug = spec.slug;
  if (slug === 'delete-pages-pdf') {
    if (isAllSelection(options.pages)) return { key: 'pdf.pagePicker.needDelete' };
    let count: number | null = null;
    try {
      count = Number(await pageCount(files[0].path));
    } catch {
      // The host checks the pages again; an unreadable count does not block the run here.
    }
    if (count !== null && Number.isFinite(count)) {
      const chosen = parsePageSelection(options.pages, count);
      if (chosen.length === 0) return { key: 'pdf.pagePicker.needDelete' };
      if (chosen.length >= count) return { key: 'pdf.pagePicker.needNotAll' };
    }
  }
  if ((slug === 'unlock-pdf' || slug === 'protect-pdf') && !options.password.trim()) return { key: 'pdf.needPassword' };
  if (slug === 'watermark-pdf' && !options.text.trim()) return { key: 'pdf.needWatermark' };
  if (slug === 'rotate-pdf' && !options.pages.includes(':')) return { key: 'pdf.pageRotate.needSpin' };
  if (spec.needsExternal?.includes('groq') && groqConfigured === false) return { key: 'aiTools.needApi' };
  return null;
}

/** A host rejection that names an outside program: the component check should run again. */
export const namesComponent = (text: string) => /tesseract|ghostscript|gswin64c|libreoffice|soffice/i.test(text);

/** The compress size note as a dictionary key and values, or null. */
export function sizeNote(before: number, after: number, size: (n: number) => string): CheckFailure {
  const values = { before: size(before), after: size(after) };
  if (after < before) {
    const saved = before - after;
    return { key: 'pdf.sizeReduced', values: { ...values, saved: size(saved), pct: Math.round((saved / before) * 100) } };
  }
  return { key: after > before ? 'pdf.sizeGrew' : 'pdf.sizeSame', values };
}
