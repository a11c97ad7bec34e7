// The résumé studio in the real program: a person creates a résumé from the
// hub, types a name in the studio, and the file on disk holds it once the
// autosave has run; the PDF export of a two-column template, as LibreOffice
// lays it out, shows the template's side band in its colour, and a résumé
// that fills its page exports one page with the preview's line breaks.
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

// "PDF" in the studio's top bar, to the path the dialog answers next: the
// exported file's page count, once the studio says where it is.
async function exportPdf(output, name) {
  await click(main, '.cv-topbar button', 'PDF');
  await main.waitForFunction(
    (o) => [...document.querySelectorAll('.alert--success')].some((e) => e.textContent.includes(o)) || document.querySelector('.alert--error'),
    { timeout: 180000, polling: 200 },
    output,
  );
  assert.equal(await main.evaluate(() => document.querySelector('.alert--error')?.textContent ?? ''), '', name);
  return Number(execFileSync('qpdf', ['--show-npages', output]).toString().trim());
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
    const pdf = await exportPdf(outputs[i], name);
    seen.push(`${name}: preview ${preview}, PDF ${pdf}`);
  }
  const differ = seen.filter((s) => !/preview (\d+), PDF \1$/.test(s));
  assert.deepEqual(differ, [], seen.join('\n'));
});

// A résumé whose preview fills its one page, in a template of each family:
// the sample with as many more lines of experience as still fit.
const FULL_PAGE = [
  ['corporate', 'Corporativo Clásico', 'corporate-classic', 3], ['minimal', 'Minimalista', 'minimal-clean', 3],
  ['modern', 'Moderno', 'modern-gradient', 3], ['executive', 'Ejecutivo', 'executive-bold', 3],
  ['creative', 'Creativo', 'creative-portfolio', 3], ['dark', 'Dark Pro', 'dark-pro', 3], ['ats', 'ATS Optimizado', 'ats-optimized', 3],
  ['tech', 'Tech Developer', 'tech-developer', 5], ['designer', 'Designer Portfolio', 'designer-showcase', 4],
  ['academic', 'Académico Formal', 'academic-formal', 2], ['bold', 'Bold Startup', 'bold-startup', 3],
];
const MORE = [
  'Coordiné el lanzamiento de funcionalidades con ventas, soporte y marketing en tres países.',
  'Reduje el tiempo de entrega de las nuevas versiones de seis a dos semanas.',
  'Presenté cada trimestre los resultados del producto al comité de dirección.',
];
function fullContent(sample, lines) {
  const content = structuredClone(sample);
  delete content.customAccent;
  const experience = content.sections.find((s) => s.id === 'experience');
  for (let i = 0; lines > 0; i += 1) {
    const n = Math.min(MORE.length, lines);
    lines -= n;
    experience.items.push({
      id: `more${i}`, role: `Product Owner ${i + 1}`, company: 'Empresa de Ejemplo', startDate: String(2015 - i), endDate: String(2016 - i),
      description: MORE.slice(0, n).map((b) => `• ${b}`).join('\n'),
    });
  }
  return content;
}

// The preview's lines: for every piece of text, where each of its lines begins
// past its first (its breaks), and how far down the page its last text reaches.
function previewLines() {
  return main.evaluate(() => {
    const doc = document.querySelector('.cv-page .rb-doc');
    const base = doc.getBoundingClientRect();
    const breaks = [];
    let bottom = 0;
    const walker = document.createTreeWalker(doc, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      let top = null;
      let line = null;
      for (let i = 0; i < n.textContent.length; i += 1) {
        const range = document.createRange();
        range.setStart(n, i);
        range.setEnd(n, i + 1);
        const r = range.getClientRects()[0];
        if (!r || !n.textContent[i].trim()) {
          if (line !== null) line += ' ';
          continue;
        }
        bottom = Math.max(bottom, (r.bottom - base.top) / base.height);
        if (top !== null && Math.abs(r.top - top) > 2) {
          if (line !== null) breaks.push(line);
          line = '';
        }
        top = r.top;
        if (line !== null) line += n.textContent[i];
      }
      if (line !== null) breaks.push(line);
    }
    const pages = Math.max(1, Math.ceil((doc.scrollHeight - 1) / ((297 * 96) / 25.4)));
    return { pages, bottom, breaks: breaks.map((l) => l.trim().split(/\s+/).slice(0, 3).join(' ')) };
  });
}

test('a résumé that fills the preview\'s page exports one page with the preview\'s line breaks, in a template of each family', async () => {
  await openNewResume();
  const id = await main.evaluate(() => location.pathname.split('/').pop());
  const folder = path.join(home.XDG_CONFIG_HOME, 'Lumanto', 'cv');
  const created = JSON.parse(readFileSync(path.join(folder, `${id}.json`), 'utf8'));
  for (const [family, , slug, lines] of FULL_PAGE) {
    const doc = { ...created, id: `completo-${family}`, title: `Completo ${family}`, templateSlug: slug, content: fullContent(created.content, lines) };
    writeFileSync(path.join(folder, `${doc.id}.json`), JSON.stringify(doc));
  }
  const outputs = FULL_PAGE.map(([family]) => path.join(home.HOME, 'completos', `${family}.pdf`));
  writeFileSync(answers, outputs.map((o) => `${o}\n`).join(''));
  const seen = [];
  for (const [i, [family, name]] of FULL_PAGE.entries()) {
    await click(main, '.sidebar .nav-item', 'CV');
    await main.waitForFunction(() => location.pathname === '/curriculum', { timeout: 15000 });
    const open = await main.waitForFunction(
      (t) => [...document.querySelectorAll('.cv-hub-doc-row')].find((r) => r.querySelector('strong')?.textContent === t)?.querySelector('button'),
      { timeout: 15000, polling: 50 },
      `Completo ${family}`,
    );
    await clickAt(main, open.asElement());
    await main.waitForFunction((t) => document.querySelector('.cv-title-input')?.value === t && document.querySelector('.cv-page .rb-doc'), { timeout: 15000 }, `Completo ${family}`);
    await settled(main);
    const preview = await previewLines();
    assert.equal(preview.pages, 1, `${name}: the full résumé's preview is not one page`);
    assert.ok(preview.bottom > 0.85, `${name}: the full résumé's preview ends at ${preview.bottom} of its page, not near its bottom`);

    const pdf = await exportPdf(outputs[i], name);
    const starts = execFileSync('pdftotext', ['-raw', outputs[i], '-']).toString().split('\n').map((l) => l.trim().replace(/\s+/g, ' '));
    const moved = preview.breaks.filter((b) => !starts.some((s) => s.startsWith(b)));
    seen.push(`${name}: PDF ${pdf} page(s), ${preview.breaks.length} breaks${moved.length ? `, not in the PDF: ${moved.join(' | ')}` : ''}`);
  }
  const differ = seen.filter((s) => !/PDF 1 page\(s\), \d+ breaks$/.test(s));
  assert.deepEqual(differ, [], seen.join('\n'));
});
