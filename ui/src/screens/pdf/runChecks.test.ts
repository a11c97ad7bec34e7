import { describe, expect, it } from 'vitest';
import { pdfToolSpec } from './tools';
import { sizeText } from '../../shared/sizeText';
import type { PdfOptions, SelectedFile } from '../../bridge/commands';
import { pickInto } from './files';
import { checkRun, initialOptions, namesComponent, sizeNote, toolInputsPresent } from './runChecks';

const file = (path: string, size = 10): SelectedFile => ({ path, name: path.split('/').pop()!, size_bytes: size });

describe('run checks', () => {
  const count3 = async () => 3;
  const cases: [string, number, Partial<PdfOptions>, boolean | null, string | null][] = [
    ['compress-pdf', 0, {}, null, 'Selecciona al menos 1 archivo(s).'],
    ['compare-pdf', 1, {}, null, 'Selecciona al menos 2 archivo(s).'],
    ['delete-pages-pdf', 1, { pages: '' }, null, 'Marca las páginas que quieras eliminar.'],
    ['delete-pages-pdf', 1, { pages: 'ALL' }, null, 'Marca las páginas que quieras eliminar.'],
    ['delete-pages-pdf', 1, { pages: '7-9' }, null, 'Marca las páginas que quieras eliminar.'],
    ['delete-pages-pdf', 1, { pages: '1-3' }, null, 'No puedes eliminar todas las páginas.'],
    ['delete-pages-pdf', 1, { pages: '2' }, null, null],
    ['unlock-pdf', 1, { password: '  ' }, null, 'La contraseña es obligatoria.'],
    ['protect-pdf', 1, { password: '' }, null, 'La contraseña es obligatoria.'],
    ['watermark-pdf', 1, { text: ' ' }, null, 'El texto de la marca de agua es obligatorio.'],
    ['rotate-pdf', 1, { pages: '' }, null, 'Gira al menos una página antes de ejecutar.'],
    ['rotate-pdf', 1, { pages: '2:90' }, null, null],
    ['summarize-pdf', 1, {}, false, 'Para usar las herramientas de IA debes ir a Ajustes y añadir tu clave API de Groq.'],
    ['summarize-pdf', 1, {}, null, null],
    ['translate-pdf', 1, {}, true, null],
  ];
  it.each(cases)('%s with %d file(s) %o (groq %s) → %s', async (slug, n, over, groq, message) => {
    const spec = pdfToolSpec(slug)!;
    const files = Array.from({ length: n }, (_, i) => file(`/d/${i}.pdf`));
    const failure = await checkRun({ spec, files, options: { ...initialOptions(slug), ...over }, groqConfigured: groq, pageCount: count3 });
    const { default: i18n } = await import('../../i18n');
    expect(failure ? i18n.t(failure.key, failure.values) : null).toBe(message);
  });

  it('skips the page check when the count cannot be read', async () => {
    const spec = pdfToolSpec('delete-pages-pdf')!;
    const failure = await checkRun({ spec, files: [file('/d/a.pdf')], options: { ...initialOptions(spec.slug), pages: '1-99' }, groqConfigured: null, pageCount: () => Promise.reject('x') });
    expect(failure).toBeNull();
  });

  it('starts each tool with its own options and requires its inputs', () => {
    expect(initialOptions('delete-pages-pdf')).toEqual({ pages: '', degrees: 90, margin_pt: 24, password: '', text: '', lang: 'spa+eng', target_lang: 'español' });
    expect(initialOptions('reorder-pages-pdf').pages).toBe('all');
    expect(initialOptions('rotate-pdf').pages).toBe('');
    expect(toolInputsPresent('reorder-pages-pdf', initialOptions('reorder-pages-pdf'))).toBe(false);
    expect(toolInputsPresent('reorder-pages-pdf', { ...initialOptions('x'), pages: '1,2,3' })).toBe(true);
    expect(toolInputsPresent('delete-pages-pdf', initialOptions('delete-pages-pdf'))).toBe(false);
    expect(toolInputsPresent('compress-pdf', initialOptions('compress-pdf'))).toBe(true);
  });

  it.each([
    ['Componente no disponible: Ghostscript. Instálalo desde Ajustes → Componentes.', true],
    ['soffice terminó con código 1', true],
    ['Tesseract falló', true],
    ['Rango fuera de límites', false],
  ])('%s names a component: %s', (text, named) => expect(namesComponent(text)).toBe(named));
});

describe('file lists', () => {
  it('keeps one entry per path, the new record in the old place', () => {
    const list = [file('/a.pdf', 1), file('/b.pdf', 2)];
    expect(pickInto(list, [file('/c.pdf'), file('/a.pdf', 9)], undefined).map((f) => [f.path, f.size_bytes])).toEqual([['/a.pdf', 9], ['/b.pdf', 2], ['/c.pdf', 10]]);
  });

  it('keeps the first two distinct paths for a pair and replaces a single file', () => {
    expect(pickInto([], [file('/a.pdf'), file('/a.pdf'), file('/b.pdf'), file('/c.pdf')], 2).map((f) => f.path)).toEqual(['/a.pdf', '/b.pdf']);
    expect(pickInto([file('/a.pdf')], [file('/x.pdf'), file('/y.pdf')], 1).map((f) => f.path)).toEqual(['/x.pdf']);
  });
});

describe('compress size note', () => {
  it.each([
    [2048, 1024, 'pdf.sizeReduced', { before: '2.0 KB', after: '1.0 KB', saved: '1.0 KB', pct: 50 }],
    [3000, 1000, 'pdf.sizeReduced', { before: '2.9 KB', after: '1000 B', saved: '2.0 KB', pct: 67 }],
    [1000, 1500, 'pdf.sizeGrew', { before: '1000 B', after: '1.5 KB' }],
    [1000, 1000, 'pdf.sizeSame', { before: '1000 B', after: '1000 B' }],
  ])('%d → %d is %s', (before, after, key, values) => {
    expect(sizeNote(before, after, sizeText)).toEqual({ key, values });
  });
});
