// PDF tool screens in the real program: two PDFs merged from the merge screen, and a page
// deleted through the page picker with thumbnails rendered by Ghostscript.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome, repoRoot } from '../lib/program.mjs';
import { clickButton } from '../lib/dom.mjs';

let program;
let main;
let home;
let answers;


before(async () => {
  home = makeHome();
  const fixtures = path.join(repoRoot, 'tests', 'fixtures', 'pdf');
  const first = path.join(home.HOME, 'once páginas.pdf');
  const second = path.join(home.HOME, 'cinco.pdf');
  copyFileSync(path.join(fixtures, '11-pages.pdf'), first);
  copyFileSync(path.join(fixtures, 'boxes2.pdf'), second);
  // Each dialog answers one line: the two picks, then the save dialog.
  answers = path.join(home.root, 'dialog-answers.txt');
  writeFileSync(answers, `${first}\n${second}\n${path.join(home.HOME, 'unido')}\n`);
  program = await start({ name: 'ui-pdf-tools', home, env: { LUMANTO_E2E_DIALOG_ANSWERS: answers } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
});
after(async () => {
  await program?.stop();
});

test('merging two PDFs from the merge screen gives one file with all their pages', async () => {
  await main.evaluate(() => {
    const item = [...document.querySelectorAll('.sidebar .nav-item')].find((b) => b.getAttribute('aria-label') === 'PDF');
    if (!item) throw new Error('no PDF item in the sidebar');
    item.click();
  });
  await main.waitForFunction(() => [...document.querySelectorAll('.tool-card__title')].some((t) => t.textContent.trim() === 'Unir PDF'), { timeout: 15000 });
  await main.evaluate(() => [...document.querySelectorAll('.tool-card__title')].find((t) => t.textContent.trim() === 'Unir PDF').closest('.tool-card').click());
  await main.waitForSelector('.merge-layout', { timeout: 15000 });

  await clickButton(main, '.dropzone button', 'Seleccionar PDF');
  await main.waitForFunction(() => document.querySelectorAll('.file-row').length === 1, { timeout: 15000 });
  await clickButton(main, '.dropzone button', 'Seleccionar PDF');
  await main.waitForFunction(() => document.querySelectorAll('.file-row').length === 2, { timeout: 15000 });
  const rows = await main.$$eval('.file-row__name', (els) => els.map((e) => e.textContent));
  assert.deepEqual(rows, ['1. once páginas.pdf', '2. cinco.pdf']);

  await clickButton(main, '.merge-layout button', 'Unir PDF');
  await main
    .waitForFunction(() => document.body.textContent.includes('PDF unido correctamente.'), { timeout: 60000 })
    .catch(async (err) => {
      const shown = await main.$eval('.merge-layout', (e) => e.textContent).catch(() => '');
      throw new Error(`${err.message}; the screen shows: ${shown}`);
    });

  const output = path.join(home.HOME, 'unido.pdf');
  const count = await program.invoke('main', 'pdf_page_count', { path: output });
  assert.ok(count.ok, JSON.stringify(count));
  assert.equal(count.value, 16);
  const shown = await main.$eval('.merge-layout input[readonly]', (i) => i.value);
  assert.equal(shown, 'unido.pdf');
});

async function openPdfTool(name) {
  await main.evaluate(() => [...document.querySelectorAll('.sidebar .nav-item')].find((b) => b.getAttribute('aria-label') === 'PDF').click());
  await main.waitForFunction((n) => [...document.querySelectorAll('.tool-card__title')].some((t) => t.textContent.trim() === n), { timeout: 15000 }, name);
  await main.evaluate((n) => [...document.querySelectorAll('.tool-card__title')].find((t) => t.textContent.trim() === n).closest('.tool-card').click(), name);
}

test('a page marked in the delete picker is gone from the result', async () => {
  const input = path.join(home.HOME, 'cinco.pdf');
  const output = path.join(home.HOME, 'sin-la-tercera.pdf');
  writeFileSync(answers, `${input}\n${output}\n`);
  await openPdfTool('Eliminar páginas');
  await clickButton(main, '.dropzone button', 'Seleccionar PDF');
  // Ghostscript renders every page; the cards show images, not numbers.
  await main.waitForFunction(() => document.querySelectorAll('.page-card img.page-card__img').length === 5, { timeout: 60000 });
  await main.evaluate(() => [...document.querySelectorAll('.page-card')][2].click());
  await main.waitForFunction(() => document.body.textContent.includes('Marcadas 1 de 5 páginas para eliminar.'), { timeout: 10000 });

  await clickButton(main, '.merge-layout button', 'Ejecutar');
  await main.waitForFunction(() => document.body.textContent.includes('Listo.') || document.querySelector('.alert--error'), { timeout: 60000 });
  const error = await main.$eval('.merge-layout', (e) => e.querySelector('.alert--error')?.textContent ?? '');
  assert.equal(error, '');
  assert.ok(existsSync(output));
  const count = await program.invoke('main', 'pdf_page_count', { path: output });
  assert.ok(count.ok, JSON.stringify(count));
  assert.equal(count.value, 4);
});
