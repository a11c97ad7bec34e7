// On a machine whose locale is C.UTF-8 (English number rules), the number
// fields read as the interface's language says: a decimal comma in Spanish, a
// decimal point in English. The language chosen in the settings is the one the
// next start opens in, and Enter in an address field runs its tool.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, makeHome, freePort } from '../lib/program.mjs';
import { focusLabelled, mouseClick, settled, typeLabelled, wheelUntilVisible } from '../lib/mouse.mjs';

const LOCALE = { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', LC_NUMERIC: 'C.UTF-8', LANGUAGE: '' };

let program;
let main;
let home;

async function begin(name) {
  program = await start({ name, home, env: LOCALE });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await main.setViewport({ width: 1280, height: 800 });
}

before(async () => {
  home = makeHome();
  await begin('ui-language-numbers');
});
after(async () => {
  await program?.stop();
});

async function click(selector, text) {
  await main.waitForFunction(
    (s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t || e.getAttribute('aria-label') === t),
    { timeout: 15000, polling: 50 },
    selector,
    text,
  );
  await settled(main);
  const exact = await main.evaluate(
    (s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t),
    selector,
    text,
  );
  const target = exact ? [selector, text] : [`${selector}[aria-label="${text}"]`, undefined];
  await wheelUntilVisible(main, ...target);
  await mouseClick(main, ...target);
}

async function openTool(hub, tool) {
  await click('.sidebar .nav-item', hub);
  await click('.tool-card__title', tool);
  await main.waitForSelector('.micro-tool-page, .web-tool-page', { timeout: 15000 });
}

// What the page answers after "Calcular": the result, or the error.
async function calculate(button) {
  const before = await main.evaluate(() => document.querySelector('.micro-result pre')?.textContent ?? null);
  await click('.micro-tool-page button', button);
  await main.waitForFunction(
    (b) => {
      const alert = document.querySelector('.micro-tool-page [role="alert"]');
      const result = document.querySelector('.micro-result pre')?.textContent ?? null;
      return alert || (result !== null && result !== b);
    },
    { timeout: 15000, polling: 50 },
    before,
  );
  return main.evaluate(() => ({
    result: document.querySelector('.micro-result pre')?.textContent ?? null,
    error: document.querySelector('.micro-tool-page [role="alert"]')?.textContent ?? null,
  }));
}

test('in Spanish a decimal comma is a decimal comma, whatever the system locale', async () => {
  await openTool('Micro utilidades', 'Conversor de unidades');
  await typeLabelled(main, 'Valor', '42,195');
  assert.deepEqual(await calculate('Calcular'), { result: '26,218757 mi', error: null });
  await typeLabelled(main, 'Valor', '3.5');
  assert.deepEqual(await calculate('Calcular'), {
    result: null,
    error: '«Valor» no es un número válido. Escribe los decimales con coma, como 3,5.',
  });

  await openTool('Micro utilidades', 'Calculadora de préstamos');
  await typeLabelled(main, 'Capital', '10.000');
  await typeLabelled(main, 'Interés anual (%)', '3,5');
  assert.deepEqual(await calculate('Calcular'), { result: 'Cuota mensual: 181,92 · Total: 10.915,05 · Intereses: 915,05', error: null });
});

test('English chosen in the settings opens the next start in English, numbers with a decimal point', async () => {
  await click('.sidebar .nav-item', 'Configuración');
  const language = await focusLabelled(main, 'Idioma');
  // The list opens on the click: one down from Español, and Enter.
  await main.keyboard.press('ArrowDown');
  await main.keyboard.press('Enter');
  await main.waitForFunction((s) => document.querySelector(s)?.value === 'en', { timeout: 15000 }, language);
  await click('.settings-content button', 'Guardar');
  await main.waitForFunction(() => document.querySelector('.sidebar .nav-item[aria-label="Settings"]'), { timeout: 15000 });
  const stored = await program.invoke('main', 'get_settings', {});
  assert.equal(stored.value.language, 'en');

  await program.stop({ keepHome: true });
  await begin('ui-language-numbers-2');
  // The first screen is already English: nothing Spanish was painted before it.
  const first = await main.evaluate(() => ({
    home: document.querySelector('.sidebar .nav-item[aria-label="Home"]') !== null,
    spanish: document.querySelector('.sidebar .nav-item[aria-label="Inicio"]') !== null,
  }));
  assert.equal(first.home, true, JSON.stringify(first));
  assert.equal(first.spanish, false);

  await click('.sidebar .nav-item', 'Settings');
  await main.waitForFunction(() => document.querySelector('#settings-language')?.value === 'en', { timeout: 15000 });

  await openTool('Micro utilities', 'Unit converter');
  await typeLabelled(main, 'Value', '42.195');
  assert.deepEqual(await calculate('Calculate'), { result: '26.218757 mi', error: null });
  await typeLabelled(main, 'Value', '1.234,5');
  assert.deepEqual(await calculate('Calculate'), {
    result: null,
    error: '“Value” is not a valid number. Write decimals with a point, as in 3.5.',
  });
});

test('Enter in an address field runs the web tool', async () => {
  await openTool('Web & SEO', 'Extract meta tags');
  // Nothing listens there: the run ends in an error, which shows that it ran.
  const closed = await freePort();
  await typeLabelled(main, 'URL', `http://127.0.0.1:${closed}/`);
  assert.equal(await main.$('.web-tool-page [role="alert"]'), null);
  await main.keyboard.press('Enter');
  await main.waitForSelector('.web-tool-page [role="alert"]', { timeout: 60000 });
});
