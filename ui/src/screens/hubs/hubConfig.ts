import type { ToolDefinition } from '../../catalog/types';
import { matchesWords } from '../../catalog/searchWords';
import {
  AI_TOOLS, COMMERCE_TOOLS, IMAGE_TOOLS, MICRO_TOOLS, MUSIC_TOOLS, PDF_TOOLS, SECURITY_TOOLS, TEXT_TOOLS, VIDEO_TOOLS, WEB_TOOLS,
} from '../../catalog/tools';

export interface HubConfig {
  route: string;
  categorySlug: string;
  accent: string;
  icon: string;
  tools: readonly ToolDefinition[];
  ns: string;
  quick: [label: string, slug: string][];
  soonPath?: (slug: string) => string;
  /** The hub's tools need the AI service: its gate shows above the hub. */
  aiGated?: boolean;
}

const hub = (route: string, categorySlug: string, accent: string, icon: string, tools: readonly ToolDefinition[], ns: string, quick: [string, string][]): HubConfig => ({
  route, categorySlug, accent, icon, tools, ns, quick: quick.map(([l, s]) => [`${ns}.quick.${l}`, s]),
});

export const HUBS: readonly HubConfig[] = [
  hub('/pdf', 'documentos', 'pdf', 'fileText', PDF_TOOLS, 'pdf', [['compress', 'compress-pdf'], ['merge', 'merge-pdf'], ['pdfToJpg', 'pdf-to-jpg'], ['sign', 'sign-pdf'], ['edit', 'edit-pdf']]),
  hub('/music', 'musica', 'music', 'music', MUSIC_TOOLS, 'music', [['youtube', 'download-youtube-mp3'], ['tts', 'text-to-speech']]),
  hub('/images', 'imagenes', 'images', 'image', IMAGE_TOOLS, 'images', [['compress', 'compress-image'], ['convert', 'convert-image'], ['resize', 'resize-image'], ['heic', 'heic-to-jpg']]),
  hub('/video', 'video', 'video', 'video', VIDEO_TOOLS, 'video', [['compress', 'compress-video'], ['convert', 'convert-video'], ['trim', 'trim-video'], ['subs', 'add-subtitles']]),
  hub('/text', 'texto', 'text', 'type', TEXT_TOOLS, 'text', [['counter', 'word-counter'], ['paraphrase', 'paraphrase-text'], ['case', 'case-converter'], ['ocr', 'ocr-to-text']]),
  hub('/web', 'web-seo', 'web', 'globe', WEB_TOOLS, 'web', [['meta', 'extract-meta-tags'], ['minify', 'minify-code'], ['json', 'json-csv-converter']]),
  hub('/security', 'seguridad', 'security', 'shield', SECURITY_TOOLS, 'security', [['password', 'password-generator'], ['hash', 'hash-generator'], ['qr', 'qr-generator']]),
  hub('/micro', 'micro-utilidades', 'micro', 'calculator', MICRO_TOOLS, 'micro', [['iva', 'iva-calculator'], ['units', 'unit-converter'], ['currency', 'currency-converter']]),
  { ...hub('/ai', 'ia', 'ai', 'sparkles', AI_TOOLS, 'aiTools', [['summarize', 'text-summarizer'], ['email', 'email-generator'], ['chat', 'ai-chatbot']]), aiGated: true },
  { ...hub('/commerce', 'ai-commerce-toolkit', 'commerce', 'shoppingBag', COMMERCE_TOOLS, 'commerce', [['desc', 'product-description-generator'], ['ads', 'ad-copy-generator'], ['caption', 'caption-hashtag-generator']]), aiGated: true },
];

export const hubByRoute = (route: string) => HUBS.find((h) => h.route === route);

/** Where a hub opens one of its tools. */
export function toolRoute(hubRoute: string, slug: string, implemented: boolean, soonPath?: (slug: string) => string): string {
  if (implemented) return `${hubRoute}/${slug}`;
  if (soonPath) return soonPath(slug);
  if (hubRoute === '/pdf') return `/pdf/soon/${slug}`;
  return `${hubRoute}/${slug}`;
}

export function quickActionRoute(h: HubConfig, slug: string): string {
  const tool = h.tools.find((t) => t.slug === slug);
  if (!tool) return `${h.route}/${slug}`;
  return toolRoute(h.route, slug, tool.status === 'implemented', h.soonPath);
}

export type HubFilter = 'all' | 'ready' | 'planned';

export function filterTools(tools: readonly ToolDefinition[], filter: HubFilter, query: string, t: (key: string) => string): ToolDefinition[] {
  const q = query.trim().toLowerCase();
  return tools.filter((tool) => {
    const ready = tool.status === 'implemented';
    if (filter === 'ready' && !ready) return false;
    if (filter === 'planned' && ready) return false;
    if (!q) return true;
    return tool.slug.includes(q) || t(tool.nameKey).toLowerCase().includes(q) || t(tool.descriptionKey).toLowerCase().includes(q) || matchesWords(tool, q, t);
  });
}
