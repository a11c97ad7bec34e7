// PDF tool screens in the real program: two PDFs merged from the merge screen, a page
// deleted through the page picker with thumbnails rendered by Ghostscript, a page
// that never finishes rendering left as its number with a notice, and a protected
// file whose picker says why it shows no pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome, repoRoot } from '../lib/program.mjs';
import { clickButton } from '../lib/dom.mjs';
import { click, typeInto } from '../lib/person.mjs';
import { mouseClick, rectOf, settled, wheelUntilVisible } from '../lib/mouse.mjs';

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

// Page 1 is a square; page 2 draws a chain of ten forms, each drawing the next ten times.
function formChainPdf() {
  const stream = (dict, data) => `<< /Length ${data.length}${dict} >>\nstream\n${data}\nendstream`;
  const objs = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Resources << /XObject << /N 7 0 R >> >> >>',
    stream('', '0 0 1 rg 20 20 160 160 re f'),
    stream('', '/N Do'),
  ];
  for (let i = 0; i < 10; i += 1) {
    const body = i < 9 ? '/N Do '.repeat(10) : '0 0 5 5 re f';
    const resources = i < 9 ? ` /Resources << /XObject << /N ${8 + i} 0 R >> >>` : '';
    objs.push(stream(` /Type /XObject /Subtype /Form /BBox [0 0 200 200]${resources}`, body));
  }
  let out = '%PDF-1.4\n';
  const offsets = objs.map((o, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  return `${out}trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

test('a page that takes too long to render shows its number, the finished one its image, and a notice', async () => {
  const input = path.join(home.HOME, 'cadena.pdf');
  writeFileSync(input, formChainPdf());
  writeFileSync(answers, `${input}\n`);
  await click(main, '.sidebar .nav-item', 'PDF');
  await click(main, '.tool-card__title', 'Eliminar páginas');
  await click(main, '.dropzone button', 'Seleccionar PDF');
  const notice = 'Solo se muestra la miniatura de la primera página: las demás tardaban demasiado en prepararse. Puedes marcarlas igualmente por su número.';
  await main.waitForFunction((n) => document.body.textContent.includes(n), { timeout: 30000 }, notice);
  const cards = await main.$$eval('.page-card', (els) => els.map((e) => (e.querySelector('img.page-card__img') ? 'image' : e.querySelector('.page-card__number')?.textContent)));
  assert.deepEqual(cards, ['image', '2']);
  // The program answers at once after the stopped run, and the pages can still be marked.
  const count = await program.invoke('main', 'pdf_page_count', { path: input });
  assert.ok(count.ok, JSON.stringify(count));
  assert.equal(count.value, 2);
  await click(main, '.page-card__label', 'Página 2');
  await main.waitForFunction(() => document.body.textContent.includes('Marcadas 1 de 2 páginas para eliminar.'), { timeout: 10000 });
});

test('the page picker of a password-protected file says that it is protected', async () => {
  const plain = path.join(home.HOME, 'cinco.pdf');
  const input = path.join(home.HOME, 'con clave.pdf');
  execFileSync('/usr/bin/qpdf', ['--encrypt', 'abc', 'abc', '256', '--', plain, input]);
  writeFileSync(answers, `${input}\n`);
  await click(main, '.sidebar .nav-item', 'PDF');
  await click(main, '.tool-card__title', 'Eliminar páginas');
  await click(main, '.dropzone button', 'Seleccionar PDF');
  const status = 'No se pudieron leer las páginas de este PDF. Este PDF está protegido con contraseña. Quítala primero con «Desbloquear PDF».';
  await main.waitForFunction((s) => document.querySelector('.page-picker__status')?.textContent === s, { timeout: 30000 }, status);
});

test('at 1366×800 "Ejecutar" of protect stays put while the password is typed, and the finished run\'s notice lands in the window', async () => {
  const input = path.join(home.HOME, 'cinco.pdf');
  const output = path.join(home.HOME, 'protegido.pdf');
  writeFileSync(answers, `${input}\n${output}\n`);
  await main.setViewport({ width: 1366, height: 800 });
  await click(main, '.sidebar .nav-item', 'PDF');
  await click(main, '.tool-card__title', 'Proteger PDF');
  await click(main, '.dropzone button', 'Seleccionar PDF');
  await main.waitForFunction(() => document.querySelectorAll('.file-row').length === 1, { timeout: 15000 });
  await settled(main);
  await wheelUntilVisible(main, '.merge-layout button.btn-primary', 'Ejecutar');
  const before = await rectOf(main, '.merge-layout button.btn-primary', 'Ejecutar');
  await typeInto(main, 'Contraseña', 's3cret');
  const after = await rectOf(main, '.merge-layout button.btn-primary', 'Ejecutar');
  assert.deepEqual(after, before, 'the button moved when the hint went away');

  await mouseClick(main, '.merge-layout button.btn-primary', 'Ejecutar');
  await main.waitForFunction(() => document.querySelector('.merge-layout .alert--success') || document.querySelector('.merge-layout .alert--error'), { timeout: 60000 });
  const error = await main.$eval('.merge-layout', (e) => e.querySelector('.alert--error')?.textContent ?? '');
  assert.equal(error, '');
  assert.ok(existsSync(output));
  // The notice is brought into view smoothly: wait until it holds still inside the window.
  await main.waitForFunction(
    () => {
      const r = document.querySelector('.merge-layout .alert--success').getBoundingClientRect();
      const still = window.__lastTop === r.top;
      window.__lastTop = r.top;
      return still && r.top >= 0 && r.bottom <= innerHeight;
    },
    { timeout: 5000, polling: 100 },
  );
});

test('rotate\'s page tiles stay put after the first turn, and split\'s "Ejecutar" once its destination is chosen', async () => {
  const input = path.join(home.HOME, 'cinco.pdf');
  writeFileSync(answers, `${input}\n${input}\n${path.join(home.HOME, 'partes')}\n`);
  await main.setViewport({ width: 1366, height: 800 });
  await click(main, '.sidebar .nav-item', 'PDF');
  await click(main, '.tool-card__title', 'Rotar PDF');
  await click(main, '.dropzone button', 'Seleccionar PDF');
  await main.waitForFunction(() => document.querySelectorAll('.page-card img.page-card__img').length === 5, { timeout: 60000 });
  await settled(main);
  const tiles = () => main.$$eval('.page-card', (els) => els.map((e) => e.getBoundingClientRect()).map((r) => [r.left, r.top, r.width, r.height]));
  const before = await tiles();
  await wheelUntilVisible(main, '.page-card__label', 'Página 1 · 0°');
  const scrolled = await tiles();
  await mouseClick(main, '.page-card__label', 'Página 1 · 0°');
  await main.waitForFunction(() => document.body.textContent.includes('1 de 5 páginas con giro.'), { timeout: 10000 });
  await settled(main);
  assert.deepEqual(await tiles(), scrolled, 'the tiles moved after the first turn');
  assert.equal(before.length, 5);

  await click(main, '.sidebar .nav-item', 'PDF');
  await click(main, '.tool-card__title', 'Dividir PDF');
  await click(main, '.dropzone button', 'Seleccionar PDF');
  await main.waitForFunction(() => document.querySelectorAll('.file-row').length === 1, { timeout: 15000 });
  await settled(main);
  await wheelUntilVisible(main, '.merge-layout button.btn-primary', 'Ejecutar');
  const run = await rectOf(main, '.merge-layout button.btn-primary', 'Ejecutar');
  await mouseClick(main, '.merge-layout button.btn-secondary', 'Elegir destino');
  await main.waitForFunction(() => document.querySelector('.merge-layout input[readonly]')?.value.endsWith('partes'), { timeout: 10000 });
  await settled(main);
  assert.deepEqual(await rectOf(main, '.merge-layout button.btn-primary', 'Ejecutar'), run, 'the run button moved once the destination was chosen');
  await program.screenshot('main', 'ui-pdf-split-destination');
});
