// The résumé studio in the real program: a person creates a résumé from the
// hub, types a name in the studio, and the file on disk holds it once the
// autosave has run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome } from '../lib/program.mjs';
import { settled } from '../lib/mouse.mjs';
import { click, typeInto } from '../lib/person.mjs';

let program;
let main;
let home;

before(async () => {
  home = makeHome();
  program = await start({ name: 'ui-curriculum', home });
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
  await typeInto(main, 'Nombre completo', 'Marta Ibáñez Prueba');
  const typed = Date.now();
  await main.waitForFunction(() => document.querySelector('.cv-page h1')?.textContent === 'Marta Ibáñez Prueba', { timeout: 5000 });

  // The autosave runs 1500 ms after the last keystroke; allow the write itself a moment.
  let stored = '';
  while (Date.now() - typed < 1500 + 2000) {
    stored = readFileSync(file, 'utf8');
    if (stored.includes('Marta Ibáñez Prueba')) break;
    await sleep(100);
  }
  const doc = JSON.parse(stored);
  assert.equal(doc.content.personal.fullName, 'Marta Ibáñez Prueba');
  assert.ok(Date.now() - typed >= 1400, 'the résumé was saved before the autosave wait');
  await main.waitForFunction(() => document.querySelector('.cv-status')?.textContent === 'Guardado', { timeout: 5000 });
});
