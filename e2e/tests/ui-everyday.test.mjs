// Everyday use with the real mouse and keyboard: long screens scroll inside
// the content area while the frame stands still, at 1280×800 and 1024×640.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome, repoRoot } from '../lib/program.mjs';
import { mouseClick, rectOf, settled, shellPosition, shownHub, tabTo, wheelUntilVisible } from '../lib/mouse.mjs';

let program;
let main;
let home;
let answers;

const STILL = { topbar: 0, sidebar: 0, shell: 0, page: 0 };

before(async () => {
  home = makeHome();
  const fixtures = path.join(repoRoot, 'tests', 'fixtures', 'pdf');
  const first = path.join(home.HOME, 'once.pdf');
  const second = path.join(home.HOME, 'cinco.pdf');
  copyFileSync(path.join(fixtures, '11-pages.pdf'), first);
  copyFileSync(path.join(fixtures, 'boxes2.pdf'), second);
  answers = path.join(home.root, 'dialog-answers.txt');
  writeFileSync(answers, `${first}\n${second}\n${path.join(home.HOME, 'unido')}\n`);
  program = await start({ name: 'ui-everyday', home, env: { LUMANTO_E2E_DIALOG_ANSWERS: answers } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await main.setViewport({ width: 1280, height: 800 });
  await settled(main);
});
after(async () => {
  await program?.stop();
});

async function clickNav(label) {
  const r = await main.evaluate((l) => {
    const b = [...document.querySelectorAll('.sidebar .nav-item')].find((x) => x.getAttribute('aria-label') === l);
    if (!b) return null;
    const q = b.getBoundingClientRect();
    return { x: q.left + q.width / 2, y: q.top + q.height / 2, bottom: q.bottom };
  }, label);
  assert.ok(r, `no navigation item ${label}`);
  assert.ok(r.bottom <= (await main.evaluate(() => innerHeight)), `${label} lies below the window`);
  await main.mouse.click(r.x, r.y);
}

test('on the PDF hub the wheel brings the last card into the window, and a click opens it', async () => {
  await clickNav('PDF');
  await main.waitForFunction(() => document.querySelectorAll('.hub-page[data-hub="/pdf"] .tool-card').length === 27, { timeout: 15000 });
  await settled(main);
  const slug = await main.$eval(`${shownHub} .card-grid .tool-card:last-child`, (c) => c.dataset.slug);
  const before = await rectOf(main, `${shownHub} .card-grid .tool-card:last-child`);
  assert.ok(before.top > 800, `the last card starts inside the window (${before.top}); the test would prove nothing`);
  const { turns } = await wheelUntilVisible(main, `${shownHub} .tool-card[data-slug="${slug}"]`);
  assert.ok(turns > 0);
  assert.deepEqual(await shellPosition(main), STILL);
  await settled(main);
  await mouseClick(main, `${shownHub} .tool-card[data-slug="${slug}"]`);
  await main.waitForFunction((s) => location.pathname === `/pdf/${s}`, { timeout: 15000 }, slug);
  assert.deepEqual(await shellPosition(main), STILL);
});

test('after a merge the wheel reaches "Abrir archivo", which opens the merged file', async () => {
  await clickNav('PDF');
  await main.waitForSelector('.hub-page .tool-card[data-slug="merge-pdf"]', { timeout: 15000 });
  await settled(main);
  await wheelUntilVisible(main, '.hub-page .tool-card[data-slug="merge-pdf"]');
  await mouseClick(main, '.hub-page .tool-card[data-slug="merge-pdf"]');
  await main.waitForSelector('.merge-layout', { timeout: 15000 });
  await settled(main);
  for (const n of [1, 2]) {
    await wheelUntilVisible(main, '.dropzone button', 'Seleccionar PDF');
    await mouseClick(main, '.dropzone button', 'Seleccionar PDF');
    await main.waitForFunction((k) => document.querySelectorAll('.file-row').length === k, { timeout: 15000 }, n);
  }
  await wheelUntilVisible(main, '.merge-layout button.btn-primary', 'Unir PDF');
  await mouseClick(main, '.merge-layout button.btn-primary', 'Unir PDF');
  await main.waitForFunction(() => document.body.textContent.includes('PDF unido correctamente.'), { timeout: 60000 });
  await settled(main);
  await wheelUntilVisible(main, '.merge-layout .alert--success button', 'Abrir archivo');
  assert.deepEqual(await shellPosition(main), STILL);
  await mouseClick(main, '.merge-layout .alert--success button', 'Abrir archivo');
  const output = path.join(home.HOME, 'unido.pdf');
  const deadline = Date.now() + 10000;
  while (!program.launches().some((l) => l.includes(output)) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.ok(program.launches().some((l) => l.includes(output)), `no open of ${output}: ${program.launches().join(' | ')}`);
});

test('at 1024×640 the keyboard reaches the last settings section and its last control', async () => {
  await main.setViewport({ width: 1024, height: 640 });
  try {
    await settled(main);
    await clickNav('Configuración');
    await main.waitForSelector('.settings-nav__item', { timeout: 15000 });
    await settled(main);
    const last = await main.$$eval('.settings-nav__item', (items) => items.at(-1).textContent.trim());
    await tabTo(main, '.settings-nav__item', last);
    await main.keyboard.press('Enter');
    await main.waitForSelector('.settings-content[data-section="app"]', { timeout: 10000 });
    const lastControl = await main.$$eval('.settings-content button', (bs) => bs.at(-1).textContent.trim());
    await tabTo(main, '.settings-content button', lastControl);
    await settled(main);
    const r = await rectOf(main, '.settings-content button', lastControl);
    // Layout in fractional pixels: less than one pixel past the edge is in view.
    assert.ok(r.top >= 0 && r.bottom < 641, `the focused control is outside the window: ${JSON.stringify(r)}`);
    assert.deepEqual(await shellPosition(main), STILL);
    // The keys scroll the content area too, and the frame still stands.
    await main.keyboard.press('Home');
    await main.keyboard.press('End');
    await settled(main);
    assert.deepEqual(await shellPosition(main), STILL);
    const sidebar = await rectOf(main, '.sidebar__footer .nav-item');
    assert.ok(sidebar.bottom <= 640, `the sidebar's footer lies below the window: ${JSON.stringify(sidebar)}`);
  } finally {
    await main.setViewport({ width: 1280, height: 800 });
  }
});

test('a window lower than the sidebar lets its list scroll on its own, footer in view', async () => {
  await main.setViewport({ width: 1024, height: 560 });
  try {
    await settled(main);
    const nav = await main.$eval('.sidebar__nav', (n) => ({ scroll: n.scrollHeight, client: n.clientHeight }));
    assert.ok(nav.scroll > nav.client, `the list fits (${JSON.stringify(nav)}); the test would prove nothing`);
    const footer = await rectOf(main, '.sidebar__footer .nav-item');
    assert.ok(footer.bottom <= 560, `the footer lies below the window: ${JSON.stringify(footer)}`);
    const contentBefore = await main.$eval('.content-scroll', (c) => c.scrollTop);
    // The list clips its last item; the wheel over the list brings it out.
    const clipped = () => main.$eval('.sidebar__nav', (n) => n.lastElementChild.getBoundingClientRect().bottom > n.getBoundingClientRect().bottom + 0.5);
    assert.ok(await clipped(), 'the last item is not clipped; the test would prove nothing');
    const list = await rectOf(main, '.sidebar__nav');
    await main.mouse.move(list.x, list.y);
    for (let i = 0; i < 10 && (await clipped()); i++) {
      await main.mouse.wheel({ deltaY: 120 });
      await settled(main);
    }
    assert.equal(await clipped(), false);
    assert.ok((await main.$eval('.sidebar__nav', (n) => n.scrollTop)) > 0);
    assert.equal(await main.$eval('.content-scroll', (c) => c.scrollTop), contentBefore);
    assert.deepEqual(await shellPosition(main), STILL);
  } finally {
    await main.setViewport({ width: 1280, height: 800 });
  }
});
