import { describe, expect, it } from 'vitest';
import { categoryBySlug, TOOL_CATEGORIES } from './categories';
import { ALL_TOOLS, TOOLS_BY_CATEGORY, findPdfTool, findVideoTool, PDF_TOOLS } from './tools';
import { PDF_TOOL_SPECS, pdfToolSpec } from '../screens/pdf/tools';
import { missingComponents, requiredComponents } from './components';
import { ICON_NAMES, iconFor } from './icons';
import { FileText, Music } from 'lucide-react';
import { OTHER_NEEDS, TOOL_ENTRIES, toolEntry } from './entries';
import { tools as pdfFamily } from '../screens/pdf/tools';
import { tools as mediaFamily } from '../screens/media/tools';
import { tools as everydayFamily } from '../screens/tools/tools';
import { tools as webFamily } from '../screens/web/tools';
import { tools as aiFamily } from '../screens/ai/tools';
import { needs as cvNeeds, tools as cvFamily } from '../screens/cv/tools';
import saved from './fixtures/catalogue.json';

describe('categories', () => {
  it('are the eleven of the sidebar, in order', () => {
    expect(TOOL_CATEGORIES.map((c) => [c.slug, c.path, c.icon, c.nameKey, c.shortNameKey])).toEqual([
      ['documentos', '/pdf', 'fileText', 'categories.documentos', 'categories.short.documentos'],
      ['musica', '/music', 'music', 'categories.musica', 'categories.short.musica'],
      ['imagenes', '/images', 'image', 'categories.imagenes', 'categories.short.imagenes'],
      ['video', '/video', 'video', 'categories.video', 'categories.short.video'],
      ['texto', '/text', 'type', 'categories.texto', 'categories.short.texto'],
      ['curriculum', '/curriculum', 'briefcase', 'categories.curriculum', 'categories.short.curriculum'],
      ['seguridad', '/security', 'shield', 'categories.seguridad', 'categories.short.seguridad'],
      ['micro-utilidades', '/micro', 'calculator', 'categories.micro', 'categories.short.micro'],
      ['ia', '/ai', 'sparkles', 'categories.ia', 'categories.short.ia'],
      ['ai-commerce-toolkit', '/commerce', 'shoppingBag', 'categories.commerce', 'categories.short.commerce'],
      ['web-seo', '/web', 'globe', 'categories.webSeo', 'categories.short.webSeo'],
    ]);
    expect(TOOL_CATEGORIES.every((c) => c.enabled)).toBe(true);
  });
});

describe('tool lists', () => {
  it('hold 85 unique tools with the counts of each category', () => {
    const counts = Object.fromEntries(Object.entries(TOOLS_BY_CATEGORY).map(([k, v]) => [k, v.length]));
    expect(counts).toEqual({
      documentos: 27, musica: 2, imagenes: 5, video: 9, texto: 6, 'web-seo': 6, seguridad: 6,
      'micro-utilidades': 9, ia: 5, 'ai-commerce-toolkit': 10,
    });
    expect(new Set(ALL_TOOLS.map((t) => t.slug)).size).toBe(85);
    for (const [cat, list] of Object.entries(TOOLS_BY_CATEGORY)) {
      for (const t of list) {
        expect(t.categorySlug).toBe(cat);
        expect(t.nameKey.endsWith('.name')).toBe(true);
        expect(t.descriptionKey).toBe(t.nameKey.replace(/\.name$/, '.desc'));
        expect(ICON_NAMES).toContain(t.icon);
      }
    }
  });

  it('looks slugs up only in their own list', () => {
    expect(findPdfTool('split-pdf')?.nameKey).toBe('pdf.tools.splitPdf.name');
    expect(findPdfTool('trim-video')).toBeUndefined();
    expect(findVideoTool('trim-video')?.icon).toBe('scissors');
  });

  it.each([
    ['merge-pdf', 'pdf.tools.mergePdf', 'merge'],
    ['delete-pages-pdf', 'pdf.tools.deletePages', 'trash'],
    ['summarize-pdf', 'pdf.tools.summarizePdf', 'bot'],
    ['translate-pdf', 'pdf.tools.translatePdf', 'languages'],
  ])('PDF tool %s', (slug, stem, icon) => {
    const t = findPdfTool(slug)!;
    expect([t.nameKey, t.icon]).toEqual([`${stem}.name`, icon]);
  });

  it('maps icon names to glyphs, with fallbacks', () => {
    expect(iconFor('nothing')).toBe(FileText);
    expect(iconFor('youtube')).toBe(Music);
  });
});

describe('PDF specs', () => {
  it('exist for every PDF tool', () => {
    expect(PDF_TOOL_SPECS.map((s) => s.slug).sort()).toEqual(PDF_TOOLS.map((t) => t.slug).sort());
  });

  it.each([
    ['merge-pdf', { inputKind: 'pdf', minFiles: 2, maxFiles: undefined, defaultOutput: 'merged.pdf' }],
    ['jpg-to-pdf', { inputKind: 'images', minFiles: 1, maxFiles: undefined, filterName: 'Imágenes', extensions: ['jpg', 'jpeg', 'png', 'webp', 'gif', 'tif', 'tiff'] }],
    ['compare-pdf', { inputKind: 'pdf-pair', minFiles: 2, maxFiles: 2, defaultOutput: 'compare.txt' }],
    ['split-pdf', { defaultOutput: 'split', writesOnePerPage: true, maxFiles: 1 }],
    ['crop-pdf', { fields: [{ type: 'margin', key: 'margin_pt', labelKey: 'pdf.options.margin' }] }],
    ['translate-pdf', { needsExternal: ['groq'], fields: [{ type: 'targetLang', key: 'target_lang', labelKey: 'pdf.options.targetLang' }] }],
    ['excel-to-pdf', { inputKind: 'office', extensions: ['xls', 'xlsx', 'ods', 'csv'], filterName: 'Excel', needsExternal: ['libreoffice'] }],
  ])('%s', (slug, expected) => {
    expect(pdfToolSpec(slug)).toMatchObject(expected);
  });
});

describe('component needs', () => {
  it.each([
    ['download-youtube-mp4', ['yt-dlp', 'ffmpeg']],
    ['heic-to-jpg', ['ffmpeg']],
    ['export-cv-pdf', ['libreoffice']],
    ['ocr-to-text', ['tesseract']],
    ['compress-pdf', []],
    ['text-to-speech', []],
  ])('%s needs %j', (slug, ids) => {
    expect(requiredComponents(slug)).toEqual(ids);
  });

  it('hands out a fresh copy', () => {
    requiredComponents('heic-to-jpg').push('x');
    expect(requiredComponents('heic-to-jpg')).toEqual(['ffmpeg']);
  });

  it('lists missing components in table order', () => {
    expect(missingComponents('download-youtube-mp3', [{ id: 'ffmpeg', status: 'installed' }])).toEqual(['yt-dlp']);
    expect(missingComponents('download-youtube-mp3', [])).toEqual(['yt-dlp', 'ffmpeg']);
    expect(missingComponents('word-counter', [])).toEqual([]);
  });
});

// The fixture was taken from the catalogue as it stood before the tools moved
// into their families' definitions: a tool that gains its screen changes its
// status there, anything else showing up here is a change to the catalogue.
describe('catalogue content', () => {
  it('matches the saved catalogue: categories, tools in order, keys, icons and status', () => {
    expect(TOOL_CATEGORIES).toEqual(saved.categories);
    const now = Object.entries(TOOLS_BY_CATEGORY).map(([k, v]) => [k, v.map((t) => [t.slug, t.nameKey, t.descriptionKey, t.icon, t.status])]);
    expect(now).toEqual(saved.toolsByCategory);
  });

  it('matches the saved PDF inputs and component needs', () => {
    const inputs = [...PDF_TOOL_SPECS].sort((a, b) => a.slug.localeCompare(b.slug)).map((s) => JSON.parse(JSON.stringify(s)));
    expect(inputs).toEqual(saved.pdfInputs);
    const slugs = [...ALL_TOOLS.map((t) => t.slug), ...OTHER_NEEDS.map((n) => n.slug)];
    const needs = Object.fromEntries(slugs.map((s) => [s, requiredComponents(s)]).filter(([, c]) => c.length));
    expect(needs).toEqual(saved.components);
  });
});

describe('tool families', () => {
  it.each([
    ['pdf', pdfFamily, ['documentos']],
    ['media', mediaFamily, ['musica', 'imagenes', 'video']],
    ['tools', everydayFamily, ['texto', 'seguridad', 'micro-utilidades']],
    ['web', webFamily, ['web-seo']],
    ['ai', aiFamily, ['ia', 'ai-commerce-toolkit']],
    ['cv', cvFamily, []],
  ] as const)('%s defines the tools of its categories', (_, family, categories) => {
    expect([...new Set(family.map((t) => t.categorySlug))]).toEqual(categories);
  });

  it('give every tool one definition, the only source of its card, screen and needs', () => {
    expect(TOOL_ENTRIES).toHaveLength(85);
    expect(new Set(TOOL_ENTRIES.map((e) => e.slug)).size).toBe(85);
    for (const e of TOOL_ENTRIES) {
      expect(categoryBySlug(e.categorySlug), e.slug).toBeDefined();
      expect(requiredComponents(e.slug)).toEqual([...(e.components ?? [])]);
    }
    expect(cvNeeds.map((n) => n.slug)).toEqual(['export-cv-pdf']);
  });

  it('hand a screen its own inputs', () => {
    expect(toolEntry('crop-pdf')?.inputs).toBe(pdfToolSpec('crop-pdf'));
    expect(toolEntry('merge-pdf')?.screen).not.toBe(toolEntry('split-pdf')?.screen);
    expect(toolEntry('split-pdf')?.screen).toBe(toolEntry('compress-pdf')?.screen);
    expect(toolEntry('nothing')).toBeUndefined();
  });
});
