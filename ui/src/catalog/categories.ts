import type { ToolCategory } from './types';

const category = (slug: string, key: string, icon: string, path: string): ToolCategory => ({
  slug,
  nameKey: `categories.${key}`,
  shortNameKey: `categories.short.${key}`,
  icon,
  enabled: true,
  path,
});

/** Sidebar order. */
export const TOOL_CATEGORIES: readonly ToolCategory[] = [
  category('documentos', 'documentos', 'fileText', '/pdf'),
  category('musica', 'musica', 'music', '/music'),
  category('imagenes', 'imagenes', 'image', '/images'),
  category('video', 'video', 'video', '/video'),
  category('texto', 'texto', 'type', '/text'),
  category('curriculum', 'curriculum', 'briefcase', '/curriculum'),
  category('seguridad', 'seguridad', 'shield', '/security'),
  category('micro-utilidades', 'micro', 'calculator', '/micro'),
  category('ia', 'ia', 'sparkles', '/ai'),
  category('ai-commerce-toolkit', 'commerce', 'shoppingBag', '/commerce'),
  category('web-seo', 'webSeo', 'globe', '/web'),
];

export const categoryBySlug = (slug: string) => TOOL_CATEGORIES.find((c) => c.slug === slug);
