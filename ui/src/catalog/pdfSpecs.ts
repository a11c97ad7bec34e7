import type { PdfToolField, PdfToolSpec } from './types';

const base = { inputKind: 'pdf', minFiles: 1, maxFiles: 1, extensions: ['pdf'], filterName: 'PDF', fields: [], writesOnePerPage: false } as const;

const spec = (slug: string, defaultOutput: string, over: Partial<PdfToolSpec> = {}): PdfToolSpec => ({
  ...base,
  extensions: [...base.extensions],
  fields: [],
  slug,
  defaultOutput,
  ...over,
});
const field = (type: PdfToolField['type'], key: string, labelKey: string): PdfToolField[] => [{ type, key, labelKey }];

export const PDF_TOOL_SPECS: readonly PdfToolSpec[] = [
  spec('merge-pdf', 'merged.pdf', { minFiles: 2, maxFiles: undefined }),
  spec('split-pdf', 'split', { writesOnePerPage: true }),
  spec('compress-pdf', 'compressed.pdf'),
  spec('repair-pdf', 'repaired.pdf'),
  spec('jpg-to-pdf', 'images.pdf', { inputKind: 'images', maxFiles: undefined, extensions: ['jpg', 'jpeg', 'png', 'webp', 'gif', 'tif', 'tiff'], filterName: 'Imágenes' }),
  spec('word-to-pdf', 'document.pdf', { inputKind: 'office', extensions: ['doc', 'docx', 'odt', 'rtf'], filterName: 'Word', needsExternal: ['libreoffice'] }),
  spec('powerpoint-to-pdf', 'presentation.pdf', { inputKind: 'office', extensions: ['ppt', 'pptx', 'odp'], filterName: 'PowerPoint', needsExternal: ['libreoffice'] }),
  spec('excel-to-pdf', 'sheet.pdf', { inputKind: 'office', extensions: ['xls', 'xlsx', 'ods', 'csv'], filterName: 'Excel', needsExternal: ['libreoffice'] }),
  spec('html-to-pdf', 'page.pdf', { inputKind: 'html', extensions: ['html', 'htm'], filterName: 'HTML', needsExternal: ['libreoffice'] }),
  spec('pdf-to-jpg', 'pages.jpg', { needsExternal: ['ghostscript'], writesOnePerPage: true }),
  spec('pdf-to-word', 'document.docx', { needsExternal: ['libreoffice'] }),
  spec('pdf-to-powerpoint', 'presentation.pptx', { needsExternal: ['libreoffice'] }),
  spec('pdf-to-excel', 'tables.xlsx'),
  spec('pdf-to-pdfa', 'archive.pdf', { needsExternal: ['ghostscript'] }),
  spec('delete-pages-pdf', 'deleted-pages.pdf', { fields: field('pages', 'pages', 'pdf.options.pagesDelete') }),
  spec('reorder-pages-pdf', 'reordered.pdf', { fields: field('pages', 'pages', 'pdf.options.pagesReorder') }),
  spec('rotate-pdf', 'rotated.pdf'),
  spec('crop-pdf', 'cropped.pdf', { fields: field('margin', 'margin_pt', 'pdf.options.margin') }),
  spec('unlock-pdf', 'unlocked.pdf', { fields: field('password', 'password', 'pdf.options.password') }),
  spec('protect-pdf', 'protected.pdf', { fields: field('password', 'password', 'pdf.options.password'), needsExternal: ['ghostscript'] }),
  spec('sign-pdf', 'signed.pdf', { fields: field('text', 'text', 'pdf.options.signName') }),
  spec('watermark-pdf', 'watermarked.pdf', { fields: field('text', 'text', 'pdf.options.watermark') }),
  spec('page-numbers-pdf', 'numbered.pdf'),
  spec('compare-pdf', 'compare.txt', { inputKind: 'pdf-pair', minFiles: 2, maxFiles: 2 }),
  spec('edit-pdf', 'edited.pdf', { needsExternal: ['ghostscript'] }),
  spec('summarize-pdf', 'summary.txt', { needsExternal: ['groq'] }),
  spec('translate-pdf', 'translated.txt', { fields: field('targetLang', 'target_lang', 'pdf.options.targetLang'), needsExternal: ['groq'] }),
];

export const pdfToolSpec = (slug: string | undefined) => PDF_TOOL_SPECS.find((s) => s.slug === slug);
