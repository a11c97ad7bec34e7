// When the host can't answer the meta tags or the SEO analysis, the page
// fetches the address itself and computes the same record from an inert
// parsed document. It holds the host's rules: only an address the host
// judges public, no redirect followed (the page can't see where one leads),
// and the host's limits of 2 MB and 20 s.
import type { SeoCheck, WebMetaRow } from '../../bridge/commands';
import { decodePage } from './pageEncoding';

/** The host refused the destination: the page must not go there either. */
const DESTINATION_REFUSED = 'destino no permitido';
export const MAX_PAGE_BYTES = 2_097_152;
export const FETCH_TIME_LIMIT_MS = 20_000;
export const TOO_LARGE = 'La página supera el límite de 2 MB.';

export interface FetchedDoc {
  doc: Document;
  finalUrl: string;
  status: number;
}

/**
 * Whether the page may try the address itself after the host's error; the host then judges the
 * address (it resolves the name and checks every address it finds).
 */
export function fallbackAllowed(url: string, hostError: string): boolean {
  if (hostError.includes(DESTINATION_REFUSED)) return false;
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

async function readCapped(res: Response): Promise<string> {
  const reader = res.body?.getReader?.();
  if (!reader) {
    const text = await res.text();
    if (new TextEncoder().encode(text).length > MAX_PAGE_BYTES) throw new Error(TOO_LARGE);
    return text;
  }
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > MAX_PAGE_BYTES) {
      void reader.cancel();
      throw new Error(TOO_LARGE);
    }
    chunks.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return decodePage(all, res.headers?.get('content-type') ?? null);
}

/** A GET from the page; a redirect or a status that is no success fails ("HTTP " and the status). */
export async function fetchDocument(url: string, fetcher: typeof fetch = fetch, timeLimitMs = FETCH_TIME_LIMIT_MS): Promise<FetchedDoc> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeLimitMs);
  try {
    // A redirect answers opaquely: its target was never judged, so it isn't taken.
    const res = await fetcher(url, { redirect: 'manual', credentials: 'omit', signal: abort.signal });
    if (res.type === 'opaqueredirect' || (res.status >= 300 && res.status < 400)) throw new Error('HTTP redirect');
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    const html = await readCapped(res);
    // DOMParser's document is inert: no script runs and nothing it names is loaded.
    const doc = new DOMParser().parseFromString(html, 'text/html');
    return { doc, finalUrl: res.url || url, status: res.status };
  } finally {
    clearTimeout(timer);
  }
}

const META_KEYS = [
  'url', 'title', 'description', 'keywords', 'robots', 'canonical', 'og_title', 'og_description', 'og_image',
  'og_url', 'og_type', 'twitter_card', 'twitter_title', 'twitter_description', 'twitter_image', 'viewport', 'charset',
] as const;
type MetaKey = (typeof META_KEYS)[number];

// The host's trimming: Unicode White_Space at both ends.
const EDGE_SPACE = /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;
const trimmed = (s: string) => s.replace(EDGE_SPACE, '');
const asciiLower = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
const ASCII_SPACE = /[\t\n\f\r ]+/;

function metaBy(doc: Document, attribute: 'name' | 'property', wanted: string): string | undefined {
  const el = [...doc.querySelectorAll(`meta[${attribute}]`)].find((m) => asciiLower(m.getAttribute(attribute) ?? '') === wanted);
  return el ? trimmed(el.getAttribute('content') ?? '') : undefined;
}

const metaByName = (doc: Document, name: string) => metaBy(doc, 'name', name) ?? '';
const metaByProperty = (doc: Document, property: string) => metaBy(doc, 'property', property) ?? '';

function titleOf(doc: Document): string {
  return trimmed(doc.querySelector('title')?.textContent ?? '');
}

function canonicalOf(doc: Document): string {
  for (const l of doc.querySelectorAll('link[rel][href]')) {
    const tokens = (l.getAttribute('rel') ?? '').split(ASCII_SPACE).map(asciiLower);
    const href = trimmed(l.getAttribute('href') ?? '');
    if (tokens.includes('canonical') && href !== '') return href;
  }
  return '';
}

const charsetToken = (s: string) => /^[A-Za-z0-9_-]*/.exec(s)?.[0] ?? '';

/** The charset a meta declares: its charset attribute or an http-equiv content-type's charset=. */
function charsetOf(doc: Document): string {
  for (const m of doc.querySelectorAll('meta')) {
    let found = '';
    const cs = m.getAttribute('charset');
    if (cs !== null) {
      found = charsetToken(trimmed(cs));
    } else if (asciiLower(trimmed(m.getAttribute('http-equiv') ?? '')) === 'content-type') {
      const match = /charset[\t\n\f\r ]*=[\t\n\f\r ]*["']?(.*)$/is.exec(m.getAttribute('content') ?? '');
      if (match) found = charsetToken(match[1]);
    }
    if (found) return found;
  }
  return '';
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
  tags.charset = charsetOf(doc);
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
