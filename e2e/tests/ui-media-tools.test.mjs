// Text to speech in the real program with the system voice (espeak-ng): the text and the output
// path typed from the keyboard, the voice chosen with the keyboard, the WAV written where the
// path points. The Piper voice hub is a closed loopback port: nothing leaves the machine. Without
// Piper the page starts on the system voice, so its defaults speak too.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome, freePort } from '../lib/program.mjs';
import { focusLabelled, mouseClick, settled, typeLabelled, wheelUntilVisible } from '../lib/mouse.mjs';

let program;
let main;
let home;

before(async () => {
  home = makeHome();
  const closed = await freePort();
  program = await start({ name: 'ui-media-tools', home, env: { LUMANTO_VOICE_HUB_BASE: `https://127.0.0.1:${closed}` } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
});
after(async () => {
  await program?.stop();
});

async function click(selector, text) {
  await main.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t), { timeout: 15000, polling: 50 }, selector, text);
  await settled(main);
  await wheelUntilVisible(main, selector, text);
  await mouseClick(main, selector, text);
}

test('text to speech with the system voice writes a WAV at the typed path', async () => {
  await click('.sidebar .nav-item', 'Música');
  await click('.tool-card__title', 'Texto a audio');
  await main.waitForSelector('.media-tool-page', { timeout: 15000 });
  // The voice list has arrived when the system voice is an option.
  await main.waitForFunction(() => [...document.querySelectorAll('.media-tool-page option')].some((o) => o.value === 'system'), { timeout: 15000 });
  await typeLabelled(main, 'Texto', 'Hola, esto es una prueba de voz.');
  const voice = await focusLabelled(main, 'Voz');
  // The list opens on the click: up to its first entry, the system voice, and Enter.
  for (let i = 0; i < 6; i++) await main.keyboard.press('ArrowUp');
  await main.keyboard.press('Enter');
  await main.waitForFunction((s) => document.querySelector(s)?.value === 'system', { timeout: 15000 }, voice);
  assert.equal(await main.$eval(voice, (s) => s.value), 'system');
  const output = path.join(home.HOME, 'Audio', 'saludo.mp3');
  await typeLabelled(main, 'Archivo de salida', output);
  await click('.media-tool-page button', 'Generar audio');
  await main.waitForFunction(() => document.querySelector('.media-tool-page .alert--success, .media-tool-page [role="alert"]'), { timeout: 60000 });
  const alerts = await main.$$eval('.media-tool-page [role="alert"]', (els) => els.map((e) => e.textContent.trim()));
  assert.deepEqual(alerts, []);
  assert.match(await main.$eval('.media-tool-page .alert--success', (e) => e.textContent), /Audio listo\./);
  const wav = path.join(home.HOME, 'Audio', 'saludo.wav');
  assert.ok(existsSync(wav), 'the WAV is at the typed path with its extension');
  assert.ok(statSync(wav).size > 44);
  assert.equal(readFileSync(wav).subarray(0, 4).toString('latin1'), 'RIFF');
  assert.ok(!existsSync(output));
});

test('without Piper the speech page starts on the system voice and its defaults write a WAV', async () => {
  await click('.sidebar .nav-item', 'Música');
  await click('.tool-card__title', 'Texto a audio');
  await main.waitForSelector('.media-tool-page', { timeout: 15000 });
  await main.waitForFunction(() => [...document.querySelectorAll('.media-tool-page option')].some((o) => o.value === 'system'), { timeout: 15000 });
  const labels = await main.$$eval('.media-tool-page option', (os) => os.map((o) => o.textContent));
  assert.equal(labels[0], 'Voz del sistema (espeak-ng)');
  for (const label of labels.filter((l) => l.startsWith('Español ·'))) assert.match(label, / · necesita Piper$/);
  assert.equal(await main.$eval('.media-tool-page select', (s) => s.value), 'system');
  await typeLabelled(main, 'Texto', 'Buenos días, esto suena sin Piper.');
  const output = path.join(home.HOME, 'Audio', 'por-defecto.wav');
  await typeLabelled(main, 'Archivo de salida', output);
  await click('.media-tool-page button', 'Generar audio');
  await main.waitForFunction(() => document.querySelector('.media-tool-page .alert--success, .media-tool-page [role="alert"]'), { timeout: 60000 });
  assert.deepEqual(await main.$$eval('.media-tool-page [role="alert"]', (els) => els.map((e) => e.textContent.trim())), []);
  assert.ok(statSync(output).size > 44);
  assert.equal(readFileSync(output).subarray(0, 4).toString('latin1'), 'RIFF');
});
