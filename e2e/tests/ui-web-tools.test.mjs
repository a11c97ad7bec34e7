// Web tools in the real program against a small site on 127.0.0.1 that stands for the public
// network (its port is in LUMANTO_WEB_TEST_LOOPBACK_PORTS), beside a second loopback service
// that stands for the user's own machine: the SEO analysis and a crawl sitemap of the site, and
// pages that redirect or link to the second service never reach it. Driven with the real mouse
// and keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import { start, makeHome } from '../lib/program.mjs';
import { focusLabelled, mouseClick, settled, typeLabelled, wheelUntilVisible } from '../lib/mouse.mjs';
import { seriousFindings } from '../lib/axe.mjs';

let program;
let main;
let site;
let local;
let siteBase;
let localBase;
const localRequests = [];
const siteRequests = [];

function page(title, body) {
  return `<!doctype html><html lang="es"><head><title>${title}</title>
<meta name="description" content="Una página de prueba para el análisis SEO del programa.">
<meta name="viewport" content="width=device-width"><link rel="canonical" href="${siteBase}/"></head>
<body><h1>${title}</h1>${body}</body></html>`;
}

function startSite() {
  const server = http.createServer((req, res) => {
    siteRequests.push(req.url);
    const html = (s) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(s);
    };
    if (req.url === '/') return html(page('Inicio', `<a href="/a">A</a> <a href="/b/">B</a> <a href="${localBase}/secret">local</a> <a href="/away">fuera</a>`));
    if (req.url === '/a') return html(page('Página A', '<a href="/a/uno">uno</a> <img src="x.png">'));
    if (req.url === '/a/uno') return html(page('Uno', ''));
    if (req.url === '/b' || req.url === '/b/') return html(page('Página B', '<a href="/">inicio</a>'));
    if (req.url === '/away') {
      res.writeHead(302, { location: `${localBase}/redirected` });
      return res.end();
    }
    res.writeHead(404);
    res.end();
  });
  server.listen(0, '127.0.0.1');
  return server;
}

function startLocal() {
  const server = http.createServer((req, res) => {
    localRequests.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<title>privado</title>');
  });
  server.listen(0, '127.0.0.1');
  return server;
}

before(async () => {
  site = startSite();
  local = startLocal();
  await Promise.all([once(site, 'listening'), once(local, 'listening')]);
  siteBase = `http://127.0.0.1:${site.address().port}`;
  localBase = `http://127.0.0.1:${local.address().port}`;
  program = await start({ name: 'ui-web-tools', home: makeHome(), env: { LUMANTO_WEB_TEST_LOOPBACK_PORTS: String(site.address().port) } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
});
after(async () => {
  await program?.stop();
  site?.close();
  local?.close();
});

async function click(selector, text) {
  await main.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t), { timeout: 15000, polling: 50 }, selector, text);
  await settled(main);
  await wheelUntilVisible(main, selector, text);
  await mouseClick(main, selector, text);
}

const typeInto = (label, text) => typeLabelled(main, label, text);

async function openTool(card) {
  await click('.sidebar .nav-item', 'Web y SEO');
  await click('.tool-card__title', card);
  await main.waitForSelector('.web-tool-page', { timeout: 15000 });
}

const resultText = () => main.$eval('.result-field textarea', (e) => e.value).catch(() => '');
const alerts = () => main.$$eval('.web-tool-page [role="alert"]', (els) => els.map((e) => e.textContent.trim()));

test('the SEO analysis of a page of the site', async () => {
  await openTool('Analizador SEO');
  await typeInto('URL', `${siteBase}/a`);
  await click('.web-tool-page button', 'Analizar');
  await main.waitForFunction(() => document.querySelector('.result-field textarea')?.value.startsWith('Análisis SEO'), { timeout: 60000 });
  const text = await resultText();
  assert.match(text, new RegExp(`^Análisis SEO — ${siteBase}/a\nPuntuación: 85/100\n`));
  assert.match(text, /\[--\] Imágenes con alt: 1 imagen\(es\) sin atributo alt de 1/);
  assert.match(text, /\[--\] HTTPS: Usa HTTP — preferible HTTPS/);
  assert.ok(await main.$eval('.web-tool__score', (e) => e.textContent === 'Puntuación: 85/100'));
  assert.deepEqual(await alerts(), []);
  // The screen's own content; the shell around it has its own scenario.
  assert.deepEqual(await seriousFindings(main, '.web-tool-page'), []);
});

test('a page of the site that redirects to the local service never reaches it', async () => {
  await typeInto('URL', `${siteBase}/away`);
  await click('.web-tool-page button', 'Analizar');
  await main.waitForFunction(() => document.querySelector('.web-tool-page [role="alert"]'), { timeout: 60000 });
  assert.deepEqual(await alerts(), ['No se pudo acceder a la URL: destino no permitido (red local o privada)']);
  assert.deepEqual(localRequests, []);
});

test('a crawl sitemap of the site leaves the local service alone', async () => {
  await openTool('Generador de sitemap');
  const mode = await focusLabelled(main, 'Modo');
  await main.keyboard.press('ArrowDown');
  await main.keyboard.press('Enter');
  await main.waitForFunction((s) => document.querySelector(s)?.value === 'crawl', { timeout: 15000 }, mode);
  await typeInto('URL semilla', `${siteBase}/`);
  await typeInto('Máximo de páginas', '10');
  await click('.web-tool-page button', 'Analizar');
  await main.waitForFunction(() => document.querySelector('.result-field textarea')?.value.includes('</urlset>'), { timeout: 60000 });
  const xml = await resultText();
  const locs = [...xml.matchAll(/<loc>([^<]+)<\/loc>/g)].map((m) => m[1]);
  assert.deepEqual(locs, [siteBase, `${siteBase}/a`, `${siteBase}/b`, `${siteBase}/a/uno`]);
  assert.match(xml, /^<\?xml version="1\.0" encoding="UTF-8"\?>\n<urlset xmlns="http:\/\/www\.sitemaps\.org\/schemas\/sitemap\/0\.9">/);
  assert.deepEqual(localRequests, []);
  assert.ok(siteRequests.includes('/away'));
  // The screen's own content; the shell around it has its own scenario.
  assert.deepEqual(await seriousFindings(main, '.web-tool-page'), []);
});
