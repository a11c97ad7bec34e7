// The catalogue cards, made from the families' definitions (screens/<family>/tools.ts).
import { TOOL_ENTRIES } from './entries';
import type { ToolDefinition, ToolEntry } from './types';

const card = (e: ToolEntry): ToolDefinition => ({
  slug: e.slug,
  nameKey: e.nameKey,
  descriptionKey: e.descriptionKey,
  categorySlug: e.categorySlug,
  icon: e.icon,
  status: e.screen ? 'implemented' : 'planned',
});

const inCategory = (categorySlug: string): readonly ToolDefinition[] =>
  TOOL_ENTRIES.filter((e) => e.categorySlug === categorySlug).map(card);

export const PDF_TOOLS = inCategory('documentos');
export const MUSIC_TOOLS = inCategory('musica');
export const IMAGE_TOOLS = inCategory('imagenes');
export const VIDEO_TOOLS = inCategory('video');
export const TEXT_TOOLS = inCategory('texto');
export const WEB_TOOLS = inCategory('web-seo');
export const SECURITY_TOOLS = inCategory('seguridad');
export const MICRO_TOOLS = inCategory('micro-utilidades');
export const AI_TOOLS = inCategory('ia');
export const COMMERCE_TOOLS = inCategory('ai-commerce-toolkit');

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
export const findImageTool = lookup(IMAGE_TOOLS);
export const findVideoTool = lookup(VIDEO_TOOLS);
export const findSecurityTool = lookup(SECURITY_TOOLS);
export const findAiTool = lookup(AI_TOOLS);

/** The cards of one category, for the category's tool route. */
export const findToolIn = (categorySlug: string) => lookup(TOOLS_BY_CATEGORY[categorySlug] ?? []);
