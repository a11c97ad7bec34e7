// The PDF tools: one entry per tool, in catalogue order. A tool with a screen is
// ready; one without is listed as planned.
import { lazy } from 'react';
import { defineTool } from '../../catalog/define';
import type { ComponentId, PdfToolField, PdfToolSpec, ToolEntry, ToolScreen } from '../../catalog/types';

const PdfToolPage: ToolScreen<PdfToolSpec> = lazy(() => import('./PdfToolPage').then((m) => ({ default: m.PdfToolPage })));
const MergePdfPage: ToolScreen<PdfToolSpec> = lazy(() => import('./MergePdfPage').then((m) => ({ default: m.MergePdfPage })));
const PdfEditorPage: ToolScreen<PdfToolSpec> = lazy(() => import('./PdfEditorPage').then((m) => ({ default: m.PdfEditorPage })));

type Inputs = Omit<PdfToolSpec, 'slug' | 'defaultOutput' | 'needsExternal'>;

interface PdfToolOptions extends Partial<Inputs> {
  screen?: ToolScreen<PdfToolSpec>;
  components?: ComponentId[];
  /** Runs through the AI service, so it needs the user's key. */
  aiKey?: true;
}

const base = { inputKind: 'pdf', minFiles: 1, maxFiles: 1, extensions: ['pdf'], filterName: 'PDF', fields: [], writesOnePerPage: false } as const;

type PdfEntry = ToolEntry<PdfToolSpec> & { inputs: PdfToolSpec };

function pdf(slug: string, stem: string, icon: string, defaultOutput: string, options: PdfToolOptions = {}): PdfEntry {
  const { screen, components, aiKey, ...over } = options;
  const needs: PdfToolSpec['needsExternal'] = [...(components ?? []), ...(aiKey ? (['groq'] as const) : [])];
  const inputs: PdfToolSpec = {
    ...base,
    extensions: [...base.extensions],
    fields: [],
    slug,
    defaultOutput,
    ...over,
    ...(needs.length ? { needsExternal: needs } : {}),
  };
  return {
    slug,
    nameKey: `pdf.tools.${stem}.name`,
    descriptionKey: `pdf.tools.${stem}.desc`,
    categorySlug: 'documentos',
    icon,
    inputs,
    components,
    screen,
  };
}

const field = (type: PdfToolField['type'], key: string, labelKey: string): PdfToolField[] => [{ type, key, labelKey }];
const screen = PdfToolPage;

const ENTRIES: readonly PdfEntry[] = [
  pdf('merge-pdf', 'mergePdf', 'merge', 'merged.pdf', { screen: MergePdfPage, minFiles: 2, maxFiles: undefined }),
  pdf('split-pdf', 'splitPdf', 'split', 'split', { screen, writesOnePerPage: true }),
  pdf('compress-pdf', 'compressPdf', 'compress', 'compressed.pdf', { screen }),
  pdf('repair-pdf', 'repairPdf', 'wrench', 'repaired.pdf', { screen }),
  pdf('jpg-to-pdf', 'jpgToPdf', 'fileImage', 'images.pdf', {
    screen, inputKind: 'images', maxFiles: undefined, extensions: ['jpg', 'jpeg', 'png', 'webp', 'gif', 'tif', 'tiff'], filterName: 'Imágenes',
  }),
  pdf('word-to-pdf', 'wordToPdf', 'fileType', 'document.pdf', {
    screen, inputKind: 'office', extensions: ['doc', 'docx', 'odt', 'rtf'], filterName: 'Word', components: ['libreoffice'],
  }),
  pdf('powerpoint-to-pdf', 'powerpointToPdf', 'presentation', 'presentation.pdf', {
    screen, inputKind: 'office', extensions: ['ppt', 'pptx', 'odp'], filterName: 'PowerPoint', components: ['libreoffice'],
  }),
  pdf('excel-to-pdf', 'excelToPdf', 'table', 'sheet.pdf', {
    screen, inputKind: 'office', extensions: ['xls', 'xlsx', 'ods', 'csv'], filterName: 'Excel', components: ['libreoffice'],
  }),
  pdf('html-to-pdf', 'htmlToPdf', 'code', 'page.pdf', {
    screen, inputKind: 'html', extensions: ['html', 'htm'], filterName: 'HTML', components: ['libreoffice'],
  }),
  pdf('pdf-to-jpg', 'pdfToJpg', 'fileImage', 'pages.jpg', { screen, components: ['ghostscript'], writesOnePerPage: true }),
  pdf('pdf-to-word', 'pdfToWord', 'fileType', 'document.docx', { screen, components: ['libreoffice'] }),
  pdf('pdf-to-powerpoint', 'pdfToPowerpoint', 'presentation', 'presentation.pptx', { screen, components: ['libreoffice'] }),
  pdf('pdf-to-excel', 'pdfToExcel', 'table', 'tables.xlsx', { screen }),
  pdf('pdf-to-pdfa', 'pdfToPdfa', 'fileText', 'archive.pdf', { screen, components: ['ghostscript'] }),
  pdf('delete-pages-pdf', 'deletePages', 'trash', 'deleted-pages.pdf', { screen, fields: field('pages', 'pages', 'pdf.options.pagesDelete') }),
  pdf('reorder-pages-pdf', 'reorderPages', 'listOrdered', 'reordered.pdf', { screen, fields: field('pages', 'pages', 'pdf.options.pagesReorder') }),
  pdf('unlock-pdf', 'unlockPdf', 'unlock', 'unlocked.pdf', { screen, fields: field('password', 'password', 'pdf.options.password') }),
  pdf('protect-pdf', 'protectPdf', 'lock', 'protected.pdf', {
    screen, fields: field('password', 'password', 'pdf.options.password'), components: ['ghostscript'],
  }),
  pdf('sign-pdf', 'signPdf', 'penTool', 'signed.pdf', { screen, fields: field('text', 'text', 'pdf.options.signName') }),
  pdf('compare-pdf', 'comparePdf', 'gitCompare', 'compare.txt', { screen, inputKind: 'pdf-pair', minFiles: 2, maxFiles: 2 }),
  pdf('rotate-pdf', 'rotatePdf', 'rotateCw', 'rotated.pdf', { screen }),
  pdf('page-numbers-pdf', 'pageNumbers', 'hash', 'numbered.pdf', { screen }),
  pdf('watermark-pdf', 'watermark', 'stamp', 'watermarked.pdf', { screen, fields: field('text', 'text', 'pdf.options.watermark') }),
  pdf('crop-pdf', 'cropPdf', 'crop', 'cropped.pdf', { screen, fields: field('margin', 'margin_pt', 'pdf.options.margin') }),
  pdf('edit-pdf', 'editPdf', 'pencil', 'edited.pdf', { screen: PdfEditorPage, components: ['ghostscript'] }),
  pdf('summarize-pdf', 'summarizePdf', 'bot', 'summary.txt', { screen, aiKey: true }),
  pdf('translate-pdf', 'translatePdf', 'languages', 'translated.txt', {
    screen, fields: field('targetLang', 'target_lang', 'pdf.options.targetLang'), aiKey: true,
  }),
];

export const tools: readonly ToolEntry[] = ENTRIES.map((e) => defineTool(e));

/** The inputs of every PDF tool, as its screen and run checks read them. */
export const PDF_TOOL_SPECS: readonly PdfToolSpec[] = ENTRIES.map((e) => e.inputs);

export const pdfToolSpec = (slug: string | undefined) => PDF_TOOL_SPECS.find((s) => s.slug === slug);
