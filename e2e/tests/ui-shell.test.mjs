// The main window's shell, hubs, cards, language switch and shutdown dialog
// against the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../lib/program.mjs';
import { settled, shownHub } from '../lib/mouse.mjs';
import { click } from '../lib/person.mjs';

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

// Endless animations of the page that are decoration (spinners of running work are not).
const homeDecorations = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.effect?.getTiming().iterations === Infinity && a.effect.target?.closest?.('.home-page'))
      .map((a) => a.playState),
  );

test('a few seconds after the last input the home page’s endless decorations rest, and a mouse move starts them again', async () => {
  await main.waitForSelector('.home-page .hero-floating-card', { timeout: 15000 });
  await main.mouse.move(500, 400);
  const moving = await homeDecorations(main);
  assert.ok(moving.length > 0 && moving.every((s) => s === 'running'), `while in use: ${moving}`);
  await main.waitForFunction(() => document.documentElement.classList.contains('motion-rest'), { timeout: 30000, polling: 200 });
  const resting = await homeDecorations(main);
  assert.ok(resting.length === moving.length && resting.every((s) => s === 'paused'), `at rest: ${resting}`);
  await main.mouse.move(520, 420, { steps: 3 });
  await main.waitForFunction(() => !document.documentElement.classList.contains('motion-rest'), { timeout: 5000, polling: 50 });
  const again = await homeDecorations(main);
  assert.ok(again.length === moving.length && again.every((s) => s === 'running'), `after the move: ${again}`);
});

test('the home search lists its tools over the cards below it, and says so when nothing matches', async () => {
  const box = await main.$eval('.hero-search__input', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await main.mouse.click(box.x, box.y);
  await main.keyboard.type('pdf');
  await main.waitForSelector('.home-search-suggest__item', { timeout: 5000 });
  await settled(main);
  // Every item inside the window is what the mouse would hit, those over the cards below the hero too.
  const seen = await main.evaluate(() => {
    const heroBottom = document.querySelector('.home-hero').getBoundingClientRect().bottom;
    const items = [...document.querySelectorAll('.home-search-suggest__item')]
      .map((item) => ({ item, r: item.getBoundingClientRect() }))
      .filter(({ r }) => r.top + r.height / 2 < innerHeight);
    return {
      belowHero: items.filter(({ r }) => r.top > heroBottom).length,
      hit: items.map(({ item, r }) => {
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !!top && item.contains(top);
      }),
    };
  });
  assert.ok(seen.belowHero > 0, 'the list does not reach past the hero: the test would prove nothing');
  assert.ok(seen.hit.every(Boolean), `something lies over the list: ${seen.hit}`);
  for (let i = 0; i < 3; i++) await main.keyboard.press('Backspace');
  await main.keyboard.type('zzqx');
  await main.waitForFunction(() => document.querySelector('.home-search-suggest__empty')?.textContent === 'Ninguna herramienta coincide con tu búsqueda.', { timeout: 5000 });
  for (let i = 0; i < 4; i++) await main.keyboard.press('Backspace');
});

test('every hub route renders its cards', async () => {
  for (const [label, route, count] of HUBS) {
    await clickNav(label);
    await main.waitForFunction((hub) => document.querySelector(hub), { timeout: 5000 }, `${shownHub}[data-hub="${route}"]`);
    const seen = await main.evaluate((hub) => ({
      path: location.pathname,
      cards: document.querySelectorAll(`${hub} .tool-card`).length,
      active: document.querySelector('.nav-item--active')?.getAttribute('aria-label'),
    }), shownHub);
    assert.deepEqual(seen, { path: route, cards: count, active: label }, route);
  }
  await clickNav('PDF');
  await main.waitForSelector(`${shownHub}[data-hub="/pdf"]`);
  await program.screenshot('main', 'ui-main-pdf-hub');
});

// The hubs visited last stay in the page, put away: one left while its cards
// still come in must end its motions (nothing may wait for them for ever) and
// play its entry again when it is back.
test('a hub left during its entry rests, and enters again when it comes back', async () => {
  const motions = (route) =>
    main.evaluate((r) => {
      const holder = document.querySelector(`.kept-hub .hub-page[data-hub="${r}"]`).closest('.kept-hub');
      const all = holder.getAnimations({ subtree: true });
      const finite = all.filter((a) => a.effect.getComputedTiming().endTime !== Infinity);
      // Endless decorations of a hub put away must not cost a frame: held at a rate of 0.
      const endless = all.filter((a) => a.effect.getComputedTiming().endTime === Infinity);
      return {
        inert: holder.inert,
        running: finite.filter((a) => a.playState === 'running').length,
        endlessMoving: endless.length > 0 && endless.every((a) => a.playbackRate > 0),
        endlessHeld: endless.length > 0 && endless.every((a) => a.playbackRate === 0),
      };
    }, route);
  await click(main, '.sidebar .nav-item', 'PDF');
  await main.waitForSelector(`${shownHub}[data-hub="/pdf"]`);
  await settled(main);
  await click(main, '.sidebar .nav-item', 'Imágenes');
  await main.waitForSelector(`${shownHub}[data-hub="/images"]`);
  assert.ok((await motions('/images')).running > 0, 'the hub was shown without its entry');
  await click(main, '.sidebar .nav-item', 'PDF');
  await main.waitForSelector(`${shownHub}[data-hub="/pdf"]`);
  assert.deepEqual(await motions('/images'), { inert: true, running: 0, endlessMoving: false, endlessHeld: true });
  const back = await motions('/pdf');
  assert.equal(back.inert, false);
  assert.ok(back.running > 0, 'the hub came back without its entry');
  assert.ok(back.endlessMoving, 'the hub came back with its decorations still');
  await settled(main);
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
  // The page says which language it shows.
  assert.equal(await main.evaluate(() => document.documentElement.lang), 'en');
  // Back to Spanish for the other scenarios.
  await main.select('#settings-language', 'es');
  await main.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Save').click());
  await main.waitForFunction(() => document.querySelector('.topbar__crumb-current')?.textContent === 'Configuración', { timeout: 10000 });
  assert.equal(await main.evaluate(() => document.documentElement.lang), 'es');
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
