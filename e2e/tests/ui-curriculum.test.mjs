// The résumé studio in the real program: a person creates a résumé from the
// hub, types a name in the studio, and the file on disk holds it once the
// autosave has run; the PDF export of a two-column template, as LibreOffice
// lays it out, shows the template's side band in its colour.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { start, makeHome, until } from '../lib/program.mjs';
import { settled } from '../lib/mouse.mjs';
import { click, clickAt, typeInto } from '../lib/person.mjs';

let program;
let main;
let home;
let answers;

before(async () => {
  home = makeHome();
  answers = path.join(home.root, 'dialog-answers.txt');
  writeFileSync(answers, '');
  program = await start({ name: 'ui-curriculum', home, env: { LUMANTO_E2E_DIALOG_ANSWERS: answers } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await main.setViewport({ width: 1280, height: 800 });
  await settled(main);
});
after(async () => {
  await program?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('"Crear CV" opens the studio, and a typed name is in the résumé file 1.5 s later', async () => {
  const nav = await main.evaluate(() => {
    const b = [...document.querySelectorAll('.sidebar .nav-item')].find((x) => x.getAttribute('href') === '/curriculum' || x.getAttribute('aria-label') === 'CV');
    if (!b) return null;
    const q = b.getBoundingClientRect();
    return { x: q.left + q.width / 2, y: q.top + q.height / 2 };
  });
  assert.ok(nav, 'no navigation item for the résumés');
  await main.mouse.click(nav.x, nav.y);
  await main.waitForFunction(() => location.pathname === '/curriculum', { timeout: 15000 });
  await main.waitForFunction(() => document.querySelectorAll('.cv-hub-tpl-card').length === 50, { timeout: 15000 });

  await click(main, 'button', 'Crear CV');
  await main.waitForFunction(() => location.pathname.startsWith('/curriculum/studio/'), { timeout: 15000 });
  const id = await main.evaluate(() => location.pathname.split('/').pop());
  const file = path.join(home.XDG_CONFIG_HOME, 'Lumanto', 'cv', `${id}.json`);
  assert.ok(existsSync(file), `the new résumé has no file at ${file}`);
  const created = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(created.templateSlug, 'corporate-classic');
  assert.equal(created.content.customAccent, '#1e3a5f');

  await main.waitForSelector('.cv-page .rb-doc--corporate h1', { timeout: 15000 });
  // When the page itself saw the last keystroke: the autosave counts from there.
  await main.evaluate(() => document.addEventListener('input', () => { window.__e2eLastInput = Date.now(); }, true));
  await typeInto(main, 'Nombre completo', 'Marta Ibáñez Prueba');
  await main.waitForFunction(() => document.querySelector('.cv-page h1')?.textContent === 'Marta Ibáñez Prueba', { timeout: 5000 });

  const stored = await until('the typed name in the résumé file', () => {
    const text = readFileSync(file, 'utf8');
    return text.includes('Marta Ibáñez Prueba') && text;
  }, 30000);
  const doc = JSON.parse(stored);
  assert.equal(doc.content.personal.fullName, 'Marta Ibáñez Prueba');
  // The file's own write time against the keystroke, so a slow run can't hide an early save.
  const lastInput = await main.evaluate(() => window.__e2eLastInput);
  const waited = statSync(file).mtimeMs - lastInput;
  assert.ok(waited >= 1400, `the résumé was saved ${Math.round(waited)} ms after the last keystroke`);
  await main.waitForFunction(() => document.querySelector('.cv-status')?.textContent === 'Guardado', { timeout: 5000 });
});

// The colour of the pixel at (x, y), as fractions of the page, of a PPM that pdftoppm wrote.
function pixelAt(ppm, x, y) {
  const header = ppm.toString('latin1', 0, 40).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const at = header[0].length + (Math.floor(y * height) * width + Math.floor(x * width)) * 3;
  return [ppm[at], ppm[at + 1], ppm[at + 2]];
}
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);

// From the side menu to a new résumé in the studio, its preview drawn.
async function openNewResume() {
  await click(main, '.sidebar .nav-item', 'CV');
  await main.waitForFunction(() => location.pathname === '/curriculum', { timeout: 15000 });
  await click(main, 'button', 'Crear CV');
  await main.waitForFunction(() => location.pathname.startsWith('/curriculum/studio/'), { timeout: 15000 });
  await main.waitForSelector('.cv-page .rb-doc h1', { timeout: 15000 });
  await settled(main);
}

test('a name typed over the sample’s carries the title along, and the PDF of "Moderno" has its side band in the template colour', async () => {
  await main.setViewport({ width: 1366, height: 800 });
  await openNewResume();

  await typeInto(main, 'Nombre completo', 'Ana Pruebas Ruiz');
  await main.waitForFunction(() => document.querySelector('.cv-title-input')?.value === 'Ana Pruebas Ruiz — CV', { timeout: 5000 });

  await click(main, '.cv-rail button', 'Plantillas');
  const card = await main.waitForFunction(
    () => [...document.querySelectorAll('.cv-panel button')].find((b) => b.querySelector('strong')?.textContent === 'Moderno'),
    { timeout: 15000, polling: 50 },
  );
  await clickAt(main, card.asElement());
  await main.waitForSelector('.cv-page .rb-doc--sidebar', { timeout: 15000 });

  const output = path.join(home.HOME, 'exportado', 'Ana.pdf');
  writeFileSync(answers, `${output}\n`);
  await click(main, '.cv-topbar button', 'PDF');
  // LibreOffice's first start builds its profile: give it time.
  await main
    .waitForFunction(() => document.body.textContent.includes('PDF exportado.') || document.querySelector('.alert--error'), { timeout: 180000, polling: 200 })
    .catch(async (err) => {
      throw new Error(`${err.message}; the studio shows: ${await main.$eval('.cv-studio', (e) => e.textContent).catch(() => '')}`);
    });
  const problem = await main.evaluate(() => document.querySelector('.alert--error')?.textContent ?? '');
  assert.equal(problem, '');
  const notice = await main.evaluate(() => {
    const box = [...document.querySelectorAll('.alert--success')].find((e) => e.textContent.includes('PDF exportado.'));
    const r = box.getBoundingClientRect();
    return { text: box.textContent, top: r.top, bottom: r.bottom, buttons: [...box.querySelectorAll('button')].map((b) => b.textContent.trim()) };
  });
  assert.ok(notice.text.includes(output), `the notice does not say where the file is: ${notice.text}`);
  assert.ok(notice.buttons.includes('Abrir archivo'), `no open button in the notice: ${notice.buttons}`);
  assert.ok(notice.top >= 0 && notice.bottom <= 800, `the notice lies outside the window (${notice.top}..${notice.bottom})`);
  assert.ok(existsSync(output), `no PDF at ${output}`);

  const ppm = execFileSync('pdftoppm', ['-r', '30', '-f', '1', '-l', '1', output]);
  const accent = [0x4f, 0x46, 0xe5];
  for (const y of [0.05, 0.5, 0.95]) {
    const band = pixelAt(ppm, 0.015, y);
    assert.ok(near(band, accent), `the side band at ${y} of the height is ${band}, not the template colour ${accent}`);
  }
  const column = pixelAt(ppm, 0.985, 0.5);
  assert.ok(near(column, [255, 255, 255]), `the main column is ${column}, not white: the band is not a column`);
});

// One template of each layout, by its name in the templates panel.
const ONE_OF_EACH_LAYOUT = [
  'Corporativo Clásico', 'Minimalista', 'Moderno', 'Ejecutivo', 'Creativo', 'Dark Pro', 'ATS Optimizado', 'Tech Developer',
  'Designer Portfolio', 'Lateral Derecha Océano', 'Elegante Carbón', 'Línea de Tiempo', 'Compacto Pro', 'Dividido Coral',
  'Académico Formal', 'Bold Startup', 'CV Europeo', 'Revista Oliva', 'Cabecera Impacto', 'Cinta Azul', 'Secciones Recuadro', 'Clásico Serif',
];

// The templates panel scrolls on its own: the wheel over it brings a card into its view.
async function clickTemplate(name) {
  for (let i = 0; i < 80; i += 1) {
    const at = await main.evaluate((n) => {
      const card = [...document.querySelectorAll('.cv-panel button')].find((b) => b.querySelector('strong')?.textContent === n);
      const panel = document.querySelector('.cv-panel').getBoundingClientRect();
      if (!card) return null;
      const r = card.getBoundingClientRect();
      return { card: { x: r.x + r.width / 2, y: r.y + r.height / 2, top: r.top, bottom: r.bottom }, panel: { x: panel.x + panel.width / 2, y: panel.y + panel.height / 2, top: panel.top, bottom: panel.bottom } };
    }, name);
    if (at && at.card.top >= at.panel.top && at.card.bottom <= at.panel.bottom) {
      await main.mouse.click(at.card.x, at.card.y);
      return;
    }
    if (at) {
      await main.mouse.move(at.panel.x, at.panel.y);
      await main.mouse.wheel({ deltaY: at.card.top < at.panel.top ? -240 : 240 });
    }
    await sleep(80);
  }
  throw new Error(`the template "${name}" never came into the panel's view`);
}

test('the sample résumé\'s PDF has as many pages as its preview, in a template of each layout', async () => {
  await openNewResume();
  const outputs = ONE_OF_EACH_LAYOUT.map((_, i) => path.join(home.HOME, 'paginas', `cv-${i}.pdf`));
  writeFileSync(answers, outputs.map((o) => `${o}\n`).join(''));
  const seen = [];
  for (const [i, name] of ONE_OF_EACH_LAYOUT.entries()) {
    if (i === 0) await click(main, '.cv-rail button', 'Plantillas');
    await clickTemplate(name);
    await main.waitForFunction((n) => document.querySelector('.cv-panel button[aria-pressed="true"] strong')?.textContent === n, { timeout: 10000 }, name);
    await settled(main);
    // The preview is one A4 sheet that grows with what it holds.
    const preview = await main.evaluate(() => Math.max(1, Math.ceil((document.querySelector('.cv-page .rb-doc').scrollHeight - 1) / ((297 * 96) / 25.4))));
    await click(main, '.cv-topbar button', 'PDF');
    await main.waitForFunction(
      (o) => [...document.querySelectorAll('.alert--success')].some((e) => e.textContent.includes(o)) || document.querySelector('.alert--error'),
      { timeout: 180000, polling: 200 },
      outputs[i],
    );
    assert.equal(await main.evaluate(() => document.querySelector('.alert--error')?.textContent ?? ''), '', name);
    const pdf = Number(execFileSync('qpdf', ['--show-npages', outputs[i]]).toString().trim());
    seen.push(`${name}: preview ${preview}, PDF ${pdf}`);
  }
  const differ = seen.filter((s) => !/preview (\d+), PDF \1$/.test(s));
  assert.deepEqual(differ, [], seen.join('\n'));
});
