import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fallbackAllowed, fetchDocument, MAX_PAGE_BYTES, metaFromDocument, seoFromDocument } from './fallback';

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

const PAGE = `<!doctype html><html lang="es"><head><title> Una página de ejemplo </title>
<meta name="Description" content="Hola"><meta name="viewport" content="width=device-width">
<meta property="og:title" content="OG"><meta name="twitter:card" content="summary"><meta charset="utf-8">
<link rel="canonical" href="https://e.example/"></head>
<body><h1>Uno</h1><h1>Dos</h1><img src="a" alt=" "><img src="b" alt="b"><p>diseño web_2</p>
<script>document.title = 'x'</script></body></html>`;

describe('fallback meta tags', () => {
  it('reads the record in its order and shows a dash for what is missing', () => {
    const meta = metaFromDocument(parse(PAGE), 'https://e.example/');
    expect(meta.tags).toMatchObject({ url: 'https://e.example/', title: 'Una página de ejemplo', description: 'Hola', og_title: 'OG', twitter_card: 'summary', twitter_title: '', charset: 'utf-8', canonical: 'https://e.example/' });
    expect(meta.rows[0]).toEqual({ name: 'Title', value: 'Una página de ejemplo' });
    expect(meta.rows.find((r) => r.name === 'Og Title')).toEqual({ name: 'Og Title', value: 'OG' });
    expect(meta.rows.find((r) => r.name === 'Twitter Title')).toEqual({ name: 'Twitter Title', value: '—' });
    expect(meta.text.split('\n').slice(0, 3)).toEqual(['URL: https://e.example/', '', 'Title: Una página de ejemplo']);
    expect(meta.rows).toHaveLength(16);
  });
});

describe('fallback SEO analysis', () => {
  it('checks the page as the host does', () => {
    const seo = seoFromDocument(parse(PAGE), 'http://e.example/', 200);
    const byName = Object.fromEntries(seo.checks.map((c) => [c.name, c]));
    expect(byName['H1'].message).toBe('2 H1 encontrado(s) — ideal: 1');
    expect(byName['Imágenes con alt'].message).toBe('1 imagen(es) sin atributo alt de 2');
    expect(byName['Idioma HTML'].message).toBe('lang=es');
    expect(byName['HTTPS'].ok).toBe(false);
    expect(seo.score).toBe(Math.round((100 * 9) / 13));
    expect(seo.summary.status_code).toBe(200);
    expect(seo.text.startsWith('Análisis SEO — http://e.example/\nPuntuación: 69/100\n\n')).toBe(true);
  });
  it('an http page with every other check passing scores 92; a missing title is Falta — 0 caracteres', () => {
    const good = parse('<html lang="es"><title>T</title><meta name="description" content="d"><meta name="viewport" content="v"><link rel="canonical" href="/"><h1>x</h1></html>');
    expect(seoFromDocument(good, 'http://e.example/', 200).score).toBe(92);
    expect(seoFromDocument(parse('<p>x</p>'), 'https://e.example/', 200).checks[0].message).toBe('Falta — 0 caracteres');
  });
});

describe('fallback fetch', () => {
  it.each([
    ['https://e.example/', '', true],
    ['https://e.example/', 'No se pudo acceder a la URL: destino no permitido (red local o privada)', false],
    ['http://e.example/', '', false],
    ['no es una url', '', false],
  ])('%s after %j: %s', (url, hostError, allowed) => expect(fallbackAllowed(url, hostError)).toBe(allowed));

  it('takes no redirect, fails on a status that is no success and holds the host\'s limits', async () => {
    const asked: RequestInit[] = [];
    const ok = (async (_url: string, init: RequestInit) => {
      asked.push(init);
      return { ok: true, status: 200, type: 'basic', url: 'https://e.example/final', text: async () => '<title>Z</title>' };
    }) as unknown as typeof fetch;
    const got = await fetchDocument('https://e.example/', ok);
    expect(asked[0]).toMatchObject({ redirect: 'manual', credentials: 'omit' });
    expect(got.finalUrl).toBe('https://e.example/final');
    expect(got.doc.title).toBe('Z');
    const missing = (async () => ({ ok: false, status: 404, url: '', text: async () => '' })) as unknown as typeof fetch;
    await expect(fetchDocument('https://e.example/', missing)).rejects.toThrow('HTTP 404');
    // A redirect is answered opaquely to the page: its target is never fetched.
    const redirected = (async () => ({ ok: false, status: 0, type: 'opaqueredirect', url: 'https://e.example/' })) as unknown as typeof fetch;
    await expect(fetchDocument('https://e.example/', redirected)).rejects.toThrow('HTTP redirect');
    const exact = (async () => new Response('a'.repeat(MAX_PAGE_BYTES))) as unknown as typeof fetch;
    expect((await fetchDocument('https://e.example/', exact)).status).toBe(200);
    const large = (async () => new Response('a'.repeat(MAX_PAGE_BYTES + 1))) as unknown as typeof fetch;
    await expect(fetchDocument('https://e.example/', large)).rejects.toThrow('La página supera el límite de 2 MB.');
    // A server that never answers is given up on.
    const silent = ((_url: string, init: RequestInit) =>
      new Promise((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(new Error('aborted'))))) as unknown as typeof fetch;
    await expect(fetchDocument('https://e.example/', silent, 50)).rejects.toThrow('aborted');
  });
});

// Each character below 0x100 one byte, as the site sends it.
const latin = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));
const utf16le = (s: string) => {
  const out = new Uint8Array(2 + 2 * s.length);
  out.set([0xff, 0xfe]);
  for (let i = 0; i < s.length; i++) out.set([s.charCodeAt(i) & 0xff, s.charCodeAt(i) >> 8], 2 + 2 * i);
  return out;
};

describe('pages in their own encoding, as the host reads them', () => {
  it.each([
    ['Latin-1 in the header', 'text/html; charset=iso-8859-1', latin('<title>caf\xe9 ni\xf1o</title>'), 'café niño'],
    ['Latin-1 in a meta', 'text/html', latin('<meta charset="iso-8859-1"><title>caf\xe9 ni\xf1o</title>'), 'café niño'],
    ['Windows-1252 in an http-equiv meta', 'text/html',
      latin('<!-- <meta charset=utf-8> --><meta http-equiv="Content-Type" content="text/html; charset=windows-1252"><title>\x80 5 \x85 \x93ok\x94</title>'), '€ 5 … “ok”'],
    ['UTF-16LE with a BOM over the header\'s charset', 'text/html; charset=iso-8859-1', utf16le('<title>café 😀</title>'), 'café 😀'],
    ['Shift_JIS in the header', 'text/html; charset=Shift_JIS', latin('<title>\x93\xfa\x96\x7b\x8c\xea</title>'), '日本語'],
    ['the header\'s charset over a meta', 'text/html; charset="utf-8"', latin('<meta charset="iso-8859-1"><title>caf\xc3\xa9</title>'), 'café'],
    ['an unknown label in the header gives way to the meta', 'text/html; charset=nonsense',
      latin('<meta content="text/html; charset=latin1" http-equiv=content-type><title>ni\xf1o</title>'), 'niño'],
    ['a meta past the first 1024 bytes is not seen', 'text/html', latin(`<!--${' '.repeat(1100)}--><meta charset="iso-8859-1"><title>caf\xe9</title>`), 'caf\ufffd'],
  ])('%s', async (_name, contentType, body, title) => {
    const site = (async () => new Response(body, { headers: { 'content-type': contentType } })) as unknown as typeof fetch;
    const { doc } = await fetchDocument('https://e.example/', site);
    expect(metaFromDocument(doc, 'https://e.example/').tags.title).toBe(title);
  });
});

interface TablePage { name: string; html: string; tags: Record<string, string>; h1_count: number }
const table: { pages: TablePage[] } = JSON.parse(readFileSync(resolve(__dirname, '../../../../tests/fixtures/webtools/pages.json'), 'utf8'));

describe('the table of pages the host reads the same way', () => {
  it.each(table.pages.map((p) => [p.name, p] as const))('%s', (_name, page) => {
    const doc = parse(page.html);
    const meta = metaFromDocument(doc, '');
    const expected: Record<string, string> = { url: '' };
    for (const key of Object.keys(meta.tags)) if (key !== 'url') expected[key] = page.tags[key] ?? '';
    expect(meta.tags).toEqual(expected);
    const seo = seoFromDocument(doc, '', 200);
    expect(seo.summary).toMatchObject({ title: expected.title, description: expected.description, h1_count: page.h1_count });
  });
});
