// The main window's shell, hubs, cards, language switch and shutdown dialog
// against the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../lib/program.mjs';

let program;
let main;

const HUBS = [
  ['PDF', '/pdf', 27],
  ['Música', '/music', 2],
  ['Imágenes', '/images', 5],
  ['Video', '/video', 9],
  ['Texto y productividad', '/text', 6],
  ['Seguridad y utilidades', '/security', 6],
  ['Micro utilidades', '/micro', 9],
  ['Herramientas IA', '/ai', 5],
  ['Kit de comercio con IA', '/commerce', 10],
  ['Web y SEO', '/web', 6],
];

async function startUpMissing(p) {
  const deadline = Date.now() + 10000;
  let last;
  while (Date.now() < deadline) {
    last = await p.invoke('main', 'get_bootstrap_progress', {});
    if (last.ok && last.value?.stage === 'ready') return '';
    await new Promise((r) => setTimeout(r, 200));
  }
  return `the host's start-up never reached "ready" (${JSON.stringify(last)})`;
}

async function clickNav(label) {
  await main.evaluate((l) => {
    const btn = [...document.querySelectorAll('.sidebar .nav-item')].find((b) => b.getAttribute('aria-label') === l);
    if (!btn) throw new Error(`no navigation item ${l}`);
    btn.click();
  }, label);
}

before(async () => {
  program = await start({ name: 'ui-shell' });
  main = await program.page('main');
  await main.waitForFunction(() => document.visibilityState === 'visible', { timeout: 20000 });
  const missing = await startUpMissing(program);
  if (missing) throw new Error(missing);
  await main.waitForSelector('.app-shell', { timeout: 20000 });
});
after(async () => {
  await program?.stop();
});

test('the main window shows the shell on the home page', async () => {
  const seen = await main.evaluate(() => ({
    path: location.pathname,
    crumb: document.querySelector('.topbar__crumb')?.textContent,
    nav: [...document.querySelectorAll('.sidebar .nav-item')].length,
    home: document.querySelector('.nav-item--active')?.getAttribute('aria-label'),
    featured: document.querySelectorAll('.home-page .tool-card').length,
    modules: document.querySelectorAll('.module-card').length,
    oneScript: document.querySelectorAll('script').length,
  }));
  assert.deepEqual(seen, { path: '/', crumb: 'Lumanto / Inicio', nav: 13, home: 'Inicio', featured: 6, modules: 6, oneScript: 1 });
  await main.setViewport({ width: 1440, height: 900 });
  await new Promise((r) => setTimeout(r, 400));
  await program.screenshot('main', 'ui-main-home');
  await main.setViewport(null);
});

test('every hub route renders its cards', async () => {
  for (const [label, route, count] of HUBS) {
    await clickNav(label);
    await main.waitForFunction((r) => document.querySelector(`.hub-page[data-hub="${r}"]`), { timeout: 5000 }, route);
    const seen = await main.evaluate(() => ({
      path: location.pathname,
      cards: document.querySelectorAll('.tool-card').length,
      active: document.querySelector('.nav-item--active')?.getAttribute('aria-label'),
    }));
    assert.deepEqual(seen, { path: route, cards: count, active: label }, route);
  }
  await clickNav('PDF');
  await main.waitForSelector('.hub-page[data-hub="/pdf"]');
  await program.screenshot('main', 'ui-main-pdf-hub');
});

test('a card opens its route', async () => {
  await clickNav('PDF');
  await main.waitForSelector('.tool-card[data-slug="split-pdf"]');
  await main.click('.tool-card[data-slug="split-pdf"]');
  await main.waitForFunction(() => location.pathname !== '/pdf', { timeout: 5000 });
  const seen = await main.evaluate(() => ({
    path: location.pathname,
    title: document.querySelector('.coming-soon__title')?.textContent ?? document.querySelector('h1')?.textContent,
    crumb: document.querySelector('.topbar__crumb-current')?.textContent,
  }));
  // Split has its own screen now.
  assert.equal(seen.crumb, 'PDF');
  assert.equal(seen.path, '/pdf/split-pdf');
  assert.equal(seen.title, 'Dividir PDF');
});

test('reloading on a deep route keeps the route', async () => {
  await main.evaluate(() => history.pushState(null, '', '/video/trim-video'));
  await main.reload({ waitUntil: 'domcontentloaded' });
  await main.waitForSelector('.app-shell', { timeout: 15000 });
  await main.waitForSelector('.page-header h1', { timeout: 15000 });
  assert.equal(await main.evaluate(() => location.pathname), '/video/trim-video');
});

test('saving English in the settings switches the language', async () => {
  await clickNav('Configuración');
  await main.waitForSelector('#settings-language', { timeout: 10000 });
  await main.select('#settings-language', 'en');
  await main.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Guardar').click());
  await main.waitForFunction(() => document.querySelector('.topbar__crumb-current')?.textContent === 'Settings', { timeout: 10000 });
  const labels = await main.evaluate(() => [...document.querySelectorAll('.sidebar .nav-item')].map((b) => b.getAttribute('aria-label')));
  assert.equal(labels[0], 'Home');
  assert.equal(labels[1], 'PDF');
  assert.equal(labels[2], 'Music');
  // Back to Spanish for the other scenarios.
  await main.select('#settings-language', 'es');
  await main.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Save').click());
  await main.waitForFunction(() => document.querySelector('.topbar__crumb-current')?.textContent === 'Configuración', { timeout: 10000 });
});

test('the shutdown dialog lists the running jobs and keeps working on request', async () => {
  const payload = {
    decision: 'confirmation_required',
    total_count: 4,
    active_jobs: [
      { id: 'a', title: 'video.mp4', phase_label: 'Descargando', progress: 41.6 },
      { id: 'b', title: 'informe.pdf', phase_label: 'Comprimiendo', progress: 0 },
      { id: 'c', title: 'audio.mp3', phase_label: 'Convirtiendo', progress: 10 },
    ],
  };
  const sent = await program.invoke('main', '__e2e_emit', { event: 'lumanto://shutdown-confirmation-required', payload });
  assert.deepEqual(sent, { ok: true, value: null });
  await main.waitForSelector('.shutdown-overlay[role="alertdialog"]', { timeout: 5000 });
  const seen = await main.evaluate(() => ({
    title: document.querySelector('#shutdown-title')?.textContent,
    items: [...document.querySelectorAll('.shutdown-job-list li')].map((li) => li.textContent),
    lines: [...document.querySelectorAll('.shutdown-dialog__count')].map((p) => p.textContent),
    focused: document.activeElement?.textContent,
  }));
  assert.deepEqual(seen, {
    title: 'Hay trabajos en curso',
    items: ['video.mp4Descargando · 42 %', 'informe.pdfComprimiendo', 'audio.mp3Convirtiendo · 10 %'],
    lines: ['4 trabajos en curso', 'y 1 trabajo más'],
    focused: 'Seguir trabajando',
  });
  await program.screenshot('main', 'ui-shutdown-dialog');
  await main.click('.shutdown-actions .btn-primary');
  await main.waitForFunction(() => !document.querySelector('.shutdown-overlay'), { timeout: 5000 });
});
