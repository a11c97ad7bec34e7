import type { ToolDefinition, ToolStatus } from './types';
import { SCREENS_READY } from './readiness';

const statusOf = (slug: string): ToolStatus => (SCREENS_READY.has(slug) ? 'implemented' : 'planned');

/** Builder for the lists of every category but PDF. */
const builder =
  (categorySlug: string) =>
  (slug: string, stem: string, icon: string): ToolDefinition => ({
    slug,
    nameKey: `${stem}.name`,
    descriptionKey: `${stem}.desc`,
    categorySlug,
    icon,
    status: statusOf(slug),
  });

const PDF_ICONS: Record<string, string> = {
  'merge-pdf': 'merge',
  'split-pdf': 'split',
  'compress-pdf': 'compress',
  'repair-pdf': 'wrench',
  'jpg-to-pdf': 'fileImage',
  'word-to-pdf': 'fileType',
  'powerpoint-to-pdf': 'presentation',
  'excel-to-pdf': 'table',
  'html-to-pdf': 'code',
  'pdf-to-jpg': 'fileImage',
  'pdf-to-word': 'fileType',
  'pdf-to-powerpoint': 'presentation',
  'pdf-to-excel': 'table',
  'pdf-to-pdfa': 'fileText',
  'delete-pages-pdf': 'trash',
  'reorder-pages-pdf': 'listOrdered',
  'unlock-pdf': 'unlock',
  'protect-pdf': 'lock',
  'sign-pdf': 'penTool',
  'compare-pdf': 'gitCompare',
  'rotate-pdf': 'rotateCw',
  'page-numbers-pdf': 'hash',
  'watermark-pdf': 'stamp',
  'crop-pdf': 'crop',
  'edit-pdf': 'pencil',
  'summarize-pdf': 'bot',
  'translate-pdf': 'languages',
};

const pdf = (slug: string, stem: string, status: string = statusOf(slug)): ToolDefinition => ({
  slug,
  nameKey: `pdf.tools.${stem}.name`,
  descriptionKey: `pdf.tools.${stem}.desc`,
  categorySlug: 'documentos',
  icon: PDF_ICONS[slug] ?? 'fileText',
  status,
});

export const PDF_TOOLS: readonly ToolDefinition[] = [
  pdf('merge-pdf', 'mergePdf'),
  pdf('split-pdf', 'splitPdf'),
  pdf('compress-pdf', 'compressPdf'),
  pdf('repair-pdf', 'repairPdf'),
  pdf('jpg-to-pdf', 'jpgToPdf'),
  pdf('word-to-pdf', 'wordToPdf'),
  pdf('powerpoint-to-pdf', 'powerpointToPdf'),
  pdf('excel-to-pdf', 'excelToPdf'),
  pdf('html-to-pdf', 'htmlToPdf'),
  pdf('pdf-to-jpg', 'pdfToJpg'),
  pdf('pdf-to-word', 'pdfToWord'),
  pdf('pdf-to-powerpoint', 'pdfToPowerpoint'),
  pdf('pdf-to-excel', 'pdfToExcel'),
  pdf('pdf-to-pdfa', 'pdfToPdfa'),
  pdf('delete-pages-pdf', 'deletePages'),
  pdf('reorder-pages-pdf', 'reorderPages'),
  pdf('unlock-pdf', 'unlockPdf'),
  pdf('protect-pdf', 'protectPdf'),
  pdf('sign-pdf', 'signPdf'),
  pdf('compare-pdf', 'comparePdf'),
  pdf('rotate-pdf', 'rotatePdf'),
  pdf('page-numbers-pdf', 'pageNumbers'),
  pdf('watermark-pdf', 'watermark'),
  pdf('crop-pdf', 'cropPdf'),
  pdf('edit-pdf', 'editPdf'),
  pdf('summarize-pdf', 'summarizePdf'),
  pdf('translate-pdf', 'translatePdf'),
];

const music = builder('musica');
export const MUSIC_TOOLS: readonly ToolDefinition[] = [
  music('download-youtube-mp3', 'music.tools.youtubeMp3', 'youtube'),
  music('text-to-speech', 'music.tools.tts', 'mic'),
];

const images = builder('imagenes');
export const IMAGE_TOOLS: readonly ToolDefinition[] = [
  images('compress-image', 'images.tools.compress', 'compress'),
  images('convert-image', 'images.tools.convert', 'image'),
  images('heic-to-jpg', 'images.tools.heic', 'fileImage'),
  images('upscale-image', 'images.tools.upscale', 'maximize'),
  images('resize-image', 'images.tools.resize', 'minimize2'),
];

const video = builder('video');
export const VIDEO_TOOLS: readonly ToolDefinition[] = [
  video('compress-video', 'video.tools.compress', 'compress'),
  video('convert-video', 'video.tools.convert', 'video'),
  video('trim-video', 'video.tools.trim', 'scissors'),
  video('rotate-video', 'video.tools.rotate', 'rotateCw'),
  video('extract-frames', 'video.tools.frames', 'image'),
  video('add-subtitles', 'video.tools.subtitles', 'languages'),
  video('download-youtube-mp4', 'video.tools.youtube', 'youtube'),
  video('download-instagram-mp4', 'video.tools.instagram', 'download'),
  video('download-facebook-mp4', 'video.tools.facebook', 'download'),
];

const text = builder('texto');
export const TEXT_TOOLS: readonly ToolDefinition[] = [
  text('word-counter', 'text.tools.wordCounter', 'hash'),
  text('paraphrase-text', 'text.tools.paraphrase', 'languages'),
  text('title-generator', 'text.tools.titles', 'type'),
  text('grammar-checker', 'text.tools.grammar', 'pencil'),
  text('case-converter', 'text.tools.case', 'type'),
  text('ocr-to-text', 'text.tools.ocr', 'scanText'),
];

const web = builder('web-seo');
export const WEB_TOOLS: readonly ToolDefinition[] = [
  web('extract-meta-tags', 'web.tools.meta', 'code'),
  web('seo-analyzer', 'web.tools.seo', 'globe'),
  web('backlink-checker', 'web.tools.backlinks', 'gitCompare'),
  web('sitemap-generator', 'web.tools.sitemap', 'listOrdered'),
  web('minify-code', 'web.tools.minify', 'minimize2'),
  web('json-csv-converter', 'web.tools.jsonCsv', 'table'),
];

const security = builder('seguridad');
export const SECURITY_TOOLS: readonly ToolDefinition[] = [
  security('password-generator', 'security.tools.passwordGenerator', 'lock'),
  security('password-strength', 'security.tools.passwordStrength', 'shield'),
  security('hash-generator', 'security.tools.hashGenerator', 'hash'),
  security('qr-generator', 'security.tools.qrGenerator', 'scanText'),
  security('qr-reader', 'security.tools.qrReader', 'scanner'),
  security('uuid-generator', 'security.tools.uuidGenerator', 'code'),
];

const micro = builder('micro-utilidades');
export const MICRO_TOOLS: readonly ToolDefinition[] = [
  micro('unit-converter', 'micro.tools.unitConverter', 'gitCompare'),
  micro('percentage-calculator', 'micro.tools.percentageCalculator', 'calculator'),
  micro('iva-calculator', 'micro.tools.ivaCalculator', 'calculator'),
  micro('currency-converter', 'micro.tools.currencyConverter', 'globe'),
  micro('age-calculator', 'micro.tools.ageCalculator', 'hash'),
  micro('bmi-calculator', 'micro.tools.bmiCalculator', 'maximize'),
  micro('loan-calculator', 'micro.tools.loanCalculator', 'briefcase'),
  micro('date-difference-calculator', 'micro.tools.dateDifference', 'listOrdered'),
  micro('random-number-generator', 'micro.tools.randomNumber', 'wrench'),
];

const ai = builder('ia');
export const AI_TOOLS: readonly ToolDefinition[] = [
  ai('text-summarizer', 'aiTools.tools.summarizer', 'fileText'),
  ai('email-generator', 'aiTools.tools.email', 'type'),
  ai('text-humanizer', 'aiTools.tools.humanizer', 'languages'),
  ai('ai-chatbot', 'aiTools.tools.chatbot', 'bot'),
  ai('prompt-generator', 'aiTools.tools.prompts', 'sparkles'),
];

const commerce = builder('ai-commerce-toolkit');
export const COMMERCE_TOOLS: readonly ToolDefinition[] = [
  commerce('ai-product-page-generator', 'commerce.tools.productPage', 'shoppingBag'),
  commerce('product-description-generator', 'commerce.tools.productDesc', 'fileText'),
  commerce('ad-copy-generator', 'commerce.tools.adCopy', 'type'),
  commerce('tiktok-script-generator', 'commerce.tools.tiktok', 'video'),
  commerce('whatsapp-sales-message-generator', 'commerce.tools.whatsapp', 'mic'),
  commerce('winning-product-analyzer', 'commerce.tools.winning', 'maximize'),
  commerce('product-faq-generator', 'commerce.tools.faq', 'listOrdered'),
  commerce('sales-objection-handler', 'commerce.tools.objections', 'shield'),
  commerce('buyer-persona-generator', 'commerce.tools.persona', 'bot'),
  commerce('caption-hashtag-generator', 'commerce.tools.hashtags', 'hash'),
];

/** Tool lists by category slug (the résumé category has none). */
export const TOOLS_BY_CATEGORY: Readonly<Record<string, readonly ToolDefinition[]>> = {
  documentos: PDF_TOOLS,
  musica: MUSIC_TOOLS,
  imagenes: IMAGE_TOOLS,
  video: VIDEO_TOOLS,
  texto: TEXT_TOOLS,
  'web-seo': WEB_TOOLS,
  seguridad: SECURITY_TOOLS,
  'micro-utilidades': MICRO_TOOLS,
  ia: AI_TOOLS,
  'ai-commerce-toolkit': COMMERCE_TOOLS,
};

export const ALL_TOOLS: readonly ToolDefinition[] = Object.values(TOOLS_BY_CATEGORY).flat();

const lookup = (list: readonly ToolDefinition[]) => (slug: string | undefined) => list.find((t) => t.slug === slug);
export const findPdfTool = lookup(PDF_TOOLS);
export const findMusicTool = lookup(MUSIC_TOOLS);
export const findImageTool = lookup(IMAGE_TOOLS);
export const findVideoTool = lookup(VIDEO_TOOLS);
export const findTextTool = lookup(TEXT_TOOLS);
export const findWebTool = lookup(WEB_TOOLS);
export const findSecurityTool = lookup(SECURITY_TOOLS);
export const findMicroTool = lookup(MICRO_TOOLS);
export const findAiTool = lookup(AI_TOOLS);
export const findCommerceTool = lookup(COMMERCE_TOOLS);

export const isImplemented = (t: ToolDefinition | undefined) => t?.status === 'implemented';
