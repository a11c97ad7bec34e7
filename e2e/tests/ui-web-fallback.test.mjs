// The meta-tag and SEO screens' own reading of a page, in the real program. An HTTPS site on
// 127.0.0.1 stands for the public network (its port is in LUMANTO_WEB_TEST_LOOPBACK_PORTS) and
// answers the host's fetch with a page over the 2 MB limit, so the screen reads the page itself.
// A second HTTPS service stands for the user's router: the site redirects the screen's own
// request there, and nothing ever reaches it. The shared table of pages, read by the web view,
// shows the head values the host gives for them. Driven with the real mouse and keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import path from 'node:path';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import { loopbackCertificate } from '../lib/tls.mjs';
import { start, makeHome, repoRoot } from '../lib/program.mjs';
import { mouseClick, settled, typeLabelled, wheelUntilVisible } from '../lib/mouse.mjs';

let program;
let main;
let site;
let router;
let siteBase;
let routerBase;
const siteRequests = [];
const routerRequests = [];
const table = JSON.parse(readFileSync(path.join(repoRoot, 'tests/fixtures/webtools/pages.json'), 'utf8')).pages;

function startSite(tls) {
  const server = https.createServer(tls, (req, res) => {
    const bot = (req.headers['user-agent'] ?? '').startsWith('LumantoBot/');
    siteRequests.push({ url: req.url, bot });
    if (bot) {
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end(`<title>grande</title>${' '.repeat(2 * 1024 * 1024)}`);
    }
    const cors = { 'access-control-allow-origin': '*' };
    if (req.url === '/panel') {
      res.writeHead(302, { ...cors, location: `${routerBase}/admin` });
      return res.end();
    }
    const n = /^\/tabla\/(\d+)$/.exec(req.url);
    if (n && table[Number(n[1])]) {
      res.writeHead(200, { ...cors, 'content-type': 'text/html; charset=utf-8' });
      return res.end(table[Number(n[1])].html);
    }
    res.writeHead(404, cors);
    return res.end();
  });
  server.listen(0, '127.0.0.1');
  return server;
}

function startRouter(tls) {
  const server = https.createServer(tls, (req, res) => {
    routerRequests.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html', 'access-control-allow-origin': '*' });
    res.end('<title>ROUTER ADMIN PANEL</title>');
  });
  server.listen(0, '127.0.0.1');
  return server;
}

before(async () => {
  const home = makeHome();
  const tls = loopbackCertificate(home.root);
  site = startSite(tls);
  router = startRouter(tls);
  await Promise.all([once(site, 'listening'), once(router, 'listening')]);
  siteBase = `https://127.0.0.1:${site.address().port}`;
  routerBase = `https://127.0.0.1:${router.address().port}`;
  program = await start({
    name: 'ui-web-fallback',
    home,
    env: {
      LUMANTO_WEB_TEST_LOOPBACK_PORTS: String(site.address().port),
      // The host trusts the test certificate; the web view takes it as it is.
      SSL_CERT_FILE: tls.certFile,
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --ignore-certificate-errors',
    },
  });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
});
after(async () => {
  await program?.stop();
  site?.close();
  router?.close();
});

async function click(selector, text) {
  await main.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t && !e.disabled),
    { timeout: 30000, polling: 50 }, selector, text);
  await settled(main);
  await wheelUntilVisible(main, selector, text);
  await mouseClick(main, selector, text);
}

async function openTool(card) {
  await click('.sidebar .nav-item', 'Web y SEO');
  await click('.tool-card__title', card);
  await main.waitForSelector('.web-tool-page', { timeout: 15000 });
}

const alerts = () => main.$$eval('.web-tool-page [role="alert"]', (els) => els.map((e) => e.textContent.trim()));
const rows = () => main.$$eval('.web-tool__row', (els) => Object.fromEntries(els.map((e) => [e.querySelector('dt').textContent, e.querySelector('dd').textContent])));

test('a redirect of the screen\'s own request to the router is never taken', async () => {
  await openTool('Extraer meta tags');
  await typeLabelled(main, 'URL', `${siteBase}/panel`);
  await click('.web-tool-page button', 'Analizar');
  await main.waitForFunction(() => document.querySelectorAll('.web-tool-page [role="alert"]').length === 2, { timeout: 60000 });
  const shown = await alerts();
  assert.equal(shown[0], 'La página supera el límite de 2 MB.');
  assert.match(shown[1], /^No se pudo cargar la URL desde el webview \(CORS\)\./);
  // The screen did ask the site itself, and went no further.
  assert.ok(siteRequests.some((r) => r.url === '/panel' && !r.bot), JSON.stringify(siteRequests));
  assert.deepEqual(routerRequests, []);
  assert.ok(!(await main.content()).includes('ROUTER ADMIN PANEL'));
});

test('the web view reads the table of pages as the host does', async () => {
  for (const [i, page] of table.entries()) {
    await typeLabelled(main, 'URL', `${siteBase}/tabla/${i}`);
    await click('.web-tool-page button', 'Analizar');
    await main.waitForFunction((u) => document.querySelector('.result-field textarea')?.value.startsWith(`URL: ${u}\n`),
      { timeout: 60000 }, `${siteBase}/tabla/${i}`);
    const got = await rows();
    const label = (key) => key.split('_').map((w) => w[0].toUpperCase() + w.slice(1)).join(' ');
    const expected = {};
    for (const name of Object.keys(got)) expected[name] = '—';
    for (const [key, value] of Object.entries(page.tags)) expected[label(key)] = value || '—';
    assert.deepEqual(got, expected, page.name);
  }
  assert.deepEqual(routerRequests, []);
});
