// The PDF editor in the real program: a PDF opened on its screen, one text box
// changed in place with the mouse and the keyboard, the copy saved and its
// text read back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome, startXvfb } from '../lib/program.mjs';
import { click, clickAt, find } from '../lib/person.mjs';
import { closeLikeTheWindowManager } from '../lib/window_manager.mjs';

let xvfb;
let program;
let main;
let home;
let answers;

// A one-page PDF that shows "Hola mundo" in Helvetica, or the given line in
// the given font.
function textPdf(content = 'BT /F1 24 Tf 72 700 Td (Hola mundo) Tj ET', font = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>') {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    font,
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

// Opens the file on the editor screen (it is what the open dialog answers)
// and puts the keys in the box of the given text.
async function editBox(name, text) {
  if ((await main.evaluate(() => location.pathname)) !== '/pdf/edit-pdf') {
    await click(main, '.sidebar .nav-item', 'PDF');
    await click(main, '.tool-card__title', 'Editar PDF');
  }
  await click(main, '.pdf-editor button', 'Abrir PDF');
  await main.waitForFunction((n) => document.querySelector(`.pdf-editor section[aria-label="${n}"]`), { timeout: 60000 }, name);
  const box = await find(main, '.editor-box', text, 60000);
  await main.waitForFunction(() => document.querySelector('.editor-canvas__image')?.complete, { timeout: 15000 });
  await clickAt(main, box);
  await main.waitForFunction(() => document.activeElement?.matches('[data-testid="editor-text"]'), { timeout: 10000 });
}

// The mouse's back button, pressed over the screen's content.
async function pressBack() {
  const area = await main.$eval('.content-scroll', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x + 8, y: r.y + r.height - 8 };
  });
  await main.mouse.click(area.x, area.y, { button: 'back' });
}

before(async () => {
  home = makeHome();
  const input = path.join(home.HOME, 'carta.pdf');
  writeFileSync(input, textPdf(), 'latin1');
  // The open dialog picks the letter; the save dialog answers the new name.
  answers = path.join(home.root, 'dialog-answers.txt');
  writeFileSync(answers, `${input}\n${path.join(home.HOME, 'carta-editada.pdf')}\n`);
  // A display of our own, to close the window as its window manager would.
  xvfb = await startXvfb();
  program = await start({ name: 'ui-pdf-editor', home, env: { LUMANTO_E2E_DIALOG_ANSWERS: answers }, display: xvfb.display });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
});
after(async () => {
  await program?.stop();
  xvfb?.stop();
});

test('a text box changed on the editor screen reads back from the saved copy', async () => {
  await click(main, '.sidebar .nav-item', 'PDF');
  await click(main, '.tool-card__title', 'Editar PDF');
  await click(main, '.editor-empty button', 'Abrir PDF');

  // The page image and its text box, placed over the words.
  const box = await find(main, '.editor-box', 'Hola mundo', 60000).catch(async (err) => {
    const shown = await main.$eval('.pdf-editor', (e) => e.textContent).catch(() => '');
    throw new Error(`${err.message}; the screen shows: ${shown}`);
  });
  await main.waitForFunction(() => document.querySelector('.editor-canvas__image')?.complete, { timeout: 15000 });
  await clickAt(main, box);
  await main.waitForFunction(() => document.activeElement?.matches('[data-testid="editor-text"]'), { timeout: 10000 });
  // The box's text is selected: typing replaces it.
  await main.keyboard.type('Adios mundo');
  await main.keyboard.press('Enter');
  await main.waitForFunction(() => document.body.textContent.includes('1 cambio(s) pendiente(s)'), { timeout: 60000 });
  await find(main, '.editor-box', 'Adios mundo', 60000);

  await click(main, '.editor-toolbar button', 'Guardar PDF');
  await main.waitForFunction(() => document.body.textContent.includes('PDF guardado correctamente.') || document.querySelector('.pdf-editor .alert--error'), { timeout: 30000 });
  const error = await main.$eval('.pdf-editor', (e) => e.querySelector('.alert--error')?.textContent ?? '');
  assert.equal(error, '');

  const saved = path.join(home.HOME, 'carta-editada.pdf');
  assert.ok(existsSync(saved));
  const text = execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' });
  assert.match(text, /Adios mundo/);
  assert.doesNotMatch(text, /Hola/);
  // The opened file is never written.
  assert.match(readFileSync(path.join(home.HOME, 'carta.pdf'), 'latin1'), /\(Hola mundo\) Tj/);
});

test('an unsaved edit holds the sidebar and the mouse back button with a question, and staying keeps it for the save', async () => {
  const input = path.join(home.HOME, 'oferta.pdf');
  const saved = path.join(home.HOME, 'oferta-editada.pdf');
  writeFileSync(input, textPdf(), 'latin1');
  writeFileSync(answers, `${input}\n${saved}\n`);
  const onEditor = () => main.evaluate(() => location.pathname);
  const pending = (n) => main.waitForFunction((t) => document.querySelector('[data-testid="editor-pending"]')?.textContent === t, { timeout: 60000 }, `${n} cambio(s) pendiente(s)`);

  await editBox('oferta.pdf', 'Hola mundo');
  await main.keyboard.type('Oferta final');
  await main.keyboard.press('Enter');
  await pending(1);
  await find(main, '.editor-box', 'Oferta final', 60000);

  const askedAndStayed = async (how) => {
    const dialog = await main.waitForSelector('[role="dialog"]', { timeout: 15000 }).catch(() => null);
    assert.ok(dialog, `${how} left without a question`);
    assert.match(await dialog.evaluate((e) => e.textContent), /Hay cambios sin guardar/);
    assert.equal(await onEditor(), '/pdf/edit-pdf', `${how} left before the answer`);
    await click(main, '[role="dialog"] button', 'Seguir editando');
    await main.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 10000 });
    assert.equal(await onEditor(), '/pdf/edit-pdf');
    await pending(1);
    await find(main, '.editor-box', 'Oferta final', 15000);
  };

  await click(main, '.sidebar .nav-item', 'Inicio');
  await askedAndStayed('the sidebar');
  await pressBack();
  await askedAndStayed('the back button');

  // Closing the window asks the editor's question, not the one about jobs.
  await program.invoke('main', '__e2e_window', { label: 'main', action: 'close' });
  const closing = await main.waitForSelector('.shutdown-overlay[role="alertdialog"]', { timeout: 15000 });
  assert.equal(await main.$eval('#shutdown-title', (e) => e.textContent), 'Hay cambios sin guardar');
  assert.match(await closing.evaluate((e) => e.textContent), /Editar PDF: oferta\.pdf/);
  await click(main, '.shutdown-dialog button', 'Seguir editando');
  await main.waitForFunction(() => !document.querySelector('.shutdown-overlay'), { timeout: 10000 });
  await pending(1);

  await click(main, '.editor-toolbar button', 'Guardar PDF');
  await main.waitForFunction(() => document.body.textContent.includes('PDF guardado correctamente.') || document.querySelector('.pdf-editor .alert--error'), { timeout: 30000 });
  assert.equal(await main.$eval('.pdf-editor', (e) => e.querySelector('.alert--error')?.textContent ?? ''), '');
  await pending(0);
  const text = execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' });
  assert.match(text, /Oferta final/);
  assert.doesNotMatch(text, /Hola/);

  // Saved, the way out asks nothing.
  await click(main, '.sidebar .nav-item', 'Inicio');
  await main.waitForFunction(() => location.pathname === '/', { timeout: 15000 });
  assert.equal(await main.$('[role="dialog"]'), null);
});

test('a line whose font lacks a typed letter says it will be set in Helvetica, and a second Enter applies it', async () => {
  // The codes of A to D draw "Hola": the font has no code for "A".
  const input = path.join(home.HOME, 'letras.pdf');
  const saved = path.join(home.HOME, 'letras-editada.pdf');
  writeFileSync(input, textPdf('BT /F1 24 Tf 72 700 Td (ABCD) Tj ET', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [65 /H /o /l /a] >> >>'), 'latin1');
  writeFileSync(answers, `${input}\n${saved}\n`);
  await editBox('letras.pdf', 'Hola');
  await main.keyboard.type('Hola Ada');
  await main.keyboard.press('Enter');
  const note = await main.waitForSelector('[data-testid="editor-helvetica"]', { timeout: 60000 });
  assert.match(await note.evaluate((e) => e.textContent), /no tiene «A»: esta línea se escribirá en Helvetica/);
  assert.equal(await main.$eval('[data-testid="editor-pending"]', (e) => e.textContent), '0 cambio(s) pendiente(s)');
  await main.waitForFunction(() => !document.querySelector('[data-testid="editor-text"]')?.disabled, { timeout: 30000 });
  await main.keyboard.press('Enter');
  await main.waitForFunction(() => document.querySelector('[data-testid="editor-pending"]')?.textContent === '1 cambio(s) pendiente(s)', { timeout: 60000 });

  await click(main, '.editor-toolbar button', 'Guardar PDF');
  await main.waitForFunction(() => document.body.textContent.includes('PDF guardado correctamente.') || document.querySelector('.pdf-editor .alert--error'), { timeout: 30000 });
  assert.equal(await main.$eval('.pdf-editor', (e) => e.querySelector('.alert--error')?.textContent ?? ''), '');
  assert.match(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), /Hola Ada/);
});

test('text typed in a box and never applied holds the mouse back button with a question', async () => {
  const input = path.join(home.HOME, 'borrador.pdf');
  writeFileSync(input, textPdf(), 'latin1');
  writeFileSync(answers, `${input}\n`);
  await editBox('borrador.pdf', 'Hola mundo');
  await main.keyboard.type('Sin aplicar');
  assert.equal(await main.$eval('[data-testid="editor-pending"]', (e) => e.textContent), '0 cambio(s) pendiente(s)');
  await pressBack();
  const dialog = await main.waitForSelector('[role="dialog"]', { timeout: 15000 }).catch(() => null);
  assert.ok(dialog, 'the back button left without a question');
  assert.match(await dialog.evaluate((e) => e.textContent), /Hay cambios sin guardar/);
  assert.equal(await main.evaluate(() => location.pathname), '/pdf/edit-pdf');
  await click(main, '[role="dialog"] button', 'Seguir editando');
  await main.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 10000 });
  assert.equal(await main.evaluate(() => location.pathname), '/pdf/edit-pdf');
  // The typed line is still there: in its box, or applied by the blur of the click.
  await main.waitForFunction(
    () => document.querySelector('[data-testid="editor-text"]')?.value === 'Sin aplicar' ||
      [...document.querySelectorAll('.editor-box')].some((b) => b.getAttribute('aria-label') === 'Sin aplicar'),
    { timeout: 60000 },
  );
});

test('text typed in a box and never applied is asked about when the window manager closes the window', async () => {
  const input = path.join(home.HOME, 'tecleado.pdf');
  writeFileSync(input, textPdf(), 'latin1');
  writeFileSync(answers, `${input}\n`);
  // What the scenario before left on the screen is given up first.
  await click(main, '.sidebar .nav-item', 'Inicio');
  if (await main.waitForSelector('[role="dialog"]', { timeout: 5000 }).catch(() => null)) await click(main, '[role="dialog"] button', 'Descartar cambios');
  await main.waitForFunction(() => location.pathname === '/', { timeout: 15000 });
  await editBox('tecleado.pdf', 'Hola mundo');
  await main.keyboard.type('Tecleado');
  assert.equal(await main.$eval('[data-testid="editor-pending"]', (e) => e.textContent), '0 cambio(s) pendiente(s)');
  const typed = () => main.$eval('[data-testid="editor-text"]', (e) => e.value);

  // The title bar's close, then "Seguir editando"; then again, and Escape.
  for (const answer of ['Seguir editando', 'Escape']) {
    await closeLikeTheWindowManager(xvfb.display);
    const closing = await main.waitForSelector('.shutdown-overlay[role="alertdialog"]', { timeout: 15000 }).catch(() => null);
    assert.ok(closing, `the window closed without a question (exit ${program.proc.exitCode})`);
    assert.equal(await main.$eval('#shutdown-title', (e) => e.textContent), 'Hay cambios sin guardar');
    assert.match(await closing.evaluate((e) => e.textContent), /Editar PDF: tecleado\.pdf/);
    if (answer === 'Escape') await main.keyboard.press('Escape');
    else await click(main, '.shutdown-dialog button', answer);
    await main.waitForFunction(() => !document.querySelector('.shutdown-overlay'), { timeout: 10000 });
    // The box is still open with what was typed, and nothing was applied.
    assert.equal(await typed(), 'Tecleado', answer);
    assert.equal(await main.$eval('[data-testid="editor-pending"]', (e) => e.textContent), '0 cambio(s) pendiente(s)');
    assert.equal(program.proc.exitCode, null);
  }
});
