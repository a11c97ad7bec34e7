// When the host can't answer the meta tags or the SEO analysis, the page
// fetches the address itself (the engine's policy keeps every hop on https)
// and computes the same record from an inert parsed document.
import type { SeoCheck, WebMetaRow } from '../../bridge/commands';

/** The host refused the destination: the page must not go there either. */
const DESTINATION_REFUSED = 'destino no permitido';

export interface FetchedDoc {
  doc: Document;
  finalUrl: string;
  status: number;
}

/** Whether the page may try the address itself after the host's error. */
export function fallbackAllowed(url: string, hostError: string): boolean {
  if (hostError.includes(DESTINATION_REFUSED)) return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  const host = parsed.hostname.toLowerCase();
  // Addresses of this machine or its network by number or by the local names.
  if (host.startsWith('[') || /^[\d.]+$/.test(host)) return false;
  if (host === 'localhost' || host.endsWith('.localhost')) return false;
  return true;
}

/** A GET from the page, redirects followed; a status that is no success fails with "HTTP " and the status. */
export async function fetchDocument(url: string, fetcher: typeof fetch = fetch): Promise<FetchedDoc> {
  const res = await fetcher(url, { redirect: 'follow', credentials: 'omit' });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const html = await res.text();
  // DOMParser's document is inert: no script runs and nothing it names is loaded.
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return { doc, finalUrl: res.url || url, status: res.status };
}

const META_KEYS = [
  'url', 'title', 'description', 'keywords', 'robots', 'canonical', 'og_title', 'og_description', 'og_image',
  'og_url', 'og_type', 'twitter_card', 'twitter_title', 'twitter_description', 'twitter_image', 'viewport', 'charset',
] as const;
type MetaKey = (typeof META_KEYS)[number];

function metaByName(doc: Document, name: string): string {
  const el = [...doc.querySelectorAll('meta[name]')].find((m) => m.getAttribute('name')?.toLowerCase() === name);
  return (el?.getAttribute('content') ?? '').trim();
}

function metaByProperty(doc: Document, property: string): string {
  const el = [...doc.querySelectorAll('meta[property]')].find((m) => m.getAttribute('property') === property);
  return (el?.getAttribute('content') ?? '').trim();
}

function titleOf(doc: Document): string {
  return (doc.querySelector('title')?.textContent ?? '').trim();
}

function canonicalOf(doc: Document): string {
  const el = [...doc.querySelectorAll('link[rel]')].find((l) => l.getAttribute('rel')?.toLowerCase() === 'canonical');
  return (el?.getAttribute('href') ?? '').trim();
}

/** "og_title" → "Og Title". */
export function rowName(key: string): string {
  return key
    .split('_')
    .filter((w) => w !== '')
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

export function metaFromDocument(doc: Document, finalUrl: string): { tags: Record<MetaKey, string>; rows: WebMetaRow[]; text: string } {
  const tags = {} as Record<MetaKey, string>;
  for (const key of META_KEYS) tags[key] = '';
  tags.url = finalUrl;
  tags.title = titleOf(doc);
  for (const key of ['description', 'keywords', 'robots', 'viewport'] as const) tags[key] = metaByName(doc, key);
  tags.canonical = canonicalOf(doc);
  for (const key of ['og_title', 'og_description', 'og_image', 'og_url', 'og_type'] as const) tags[key] = metaByProperty(doc, key.replace('_', ':'));
  for (const key of ['twitter_card', 'twitter_title', 'twitter_description', 'twitter_image'] as const) tags[key] = metaByName(doc, key.replace('_', ':'));
  tags.charset = doc.querySelector('meta[charset]')?.getAttribute('charset') ?? '';
  const rows = META_KEYS.filter((k) => k !== 'url').map((k) => ({ name: rowName(k), value: tags[k] || '—' }));
  const text = [`URL: ${finalUrl}`, '', ...rows.map((r) => `${r.name}: ${r.value}`)].join('\n');
  return { tags, rows, text };
}

export interface SeoResult {
  score: number;
  checks: SeoCheck[];
  text: string;
  summary: { url: string; score: number; title: string; description: string; h1_count: number; word_count: number; status_code: number };
}

const presence = (value: string, ideal: string) =>
  `${value ? 'Presente' : 'Falta'} — ${[...value].length} caracteres${value ? ` (ideal ${ideal})` : ''}`;

export function seoFromDocument(doc: Document, url: string, status: number): SeoResult {
  const title = titleOf(doc);
  const description = metaByName(doc, 'description');
  const h1 = doc.querySelectorAll('h1').length;
  const images = [...doc.querySelectorAll('img')];
  const missingAlt = images.filter((img) => !(img.getAttribute('alt') ?? '').trim()).length;
  const words = (doc.body?.textContent ?? '').match(/[A-Za-z0-9_]+/g)?.length ?? 0;
  const canonical = canonicalOf(doc) !== '';
  const https = url.toLowerCase().startsWith('https://');
  const viewport = metaByName(doc, 'viewport') !== '';
  const lang = doc.documentElement.getAttribute('lang');

  const checks: SeoCheck[] = [
    { name: 'Título', ok: title !== '', message: presence(title, '30–60'), weight: 2 },
    { name: 'Meta description', ok: description !== '', message: presence(description, '120–160'), weight: 2 },
    { name: 'H1', ok: h1 === 1, message: `${h1} H1 encontrado(s)${h1 === 1 ? '' : ' — ideal: 1'}`, weight: 2 },
    { name: 'Imágenes con alt', ok: missingAlt === 0, message: `${missingAlt} imagen(es) sin atributo alt de ${images.length}`, weight: 1 },
    { name: 'HTTPS', ok: https, message: https ? 'Sitio servido por HTTPS' : 'Usa HTTP — preferible HTTPS', weight: 1 },
    { name: 'Canonical', ok: canonical, message: canonical ? 'Etiqueta canonical presente' : 'Sin canonical', weight: 1 },
    { name: 'Viewport móvil', ok: viewport, message: viewport ? 'Meta viewport presente' : 'Sin viewport — revisa diseño móvil', weight: 1 },
    { name: 'Idioma HTML', ok: lang !== null, message: lang !== null ? `lang=${lang}` : 'Atributo lang no definido', weight: 1 },
    { name: 'Respuesta HTTP', ok: status < 400, message: `Código HTTP ${status}`, weight: 2 },
  ];
  const total = checks.reduce((s, c) => s + c.weight, 0);
  const earned = checks.reduce((s, c) => s + (c.ok ? c.weight : 0), 0);
  const score = total === 0 ? 0 : Math.round((100 * earned) / total);
  const text = [
    `Análisis SEO — ${url}`,
    `Puntuación: ${score}/100`,
    '',
    `Título: ${title || '—'}`,
    `Descripción: ${description || '—'}`,
    `Palabras (aprox.): ${words}`,
    `H1: ${h1}`,
    '',
    'Comprobaciones:',
    ...checks.map((c) => `  ${c.ok ? '[OK]' : '[--]'} ${c.name}: ${c.message}`),
  ].join('\n');
  return { score, checks, text, summary: { url, score, title, description, h1_count: h1, word_count: words, status_code: status } };
}
