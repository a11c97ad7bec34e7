// The text, security and everyday tools in the real program, driven with the real mouse and
// keyboard: every card opens its screen, the loan defaults, the grammar check, a hash, a QR code
// saved as PNG and read back, the currency converter against a service answered over the
// DevTools protocol (nothing leaves the machine), and OCR of an image with the real Tesseract.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome } from '../lib/program.mjs';
import { seriousFindings } from '../lib/axe.mjs';
import { settled } from '../lib/mouse.mjs';
import * as person from '../lib/person.mjs';

let program;
let main;
let home;
let answers;
let cdp;
const RATES = 'https://api.frankfurter.dev/v1/latest';
const rateRequests = [];
const otherRequests = [];
let rateAnswer = null;

const click = (selector, text) => person.click(main, selector, text);
const typeInto = (label, text) => person.typeInto(main, label, text);
const answer = (...lines) => writeFileSync(answers, lines.map((l) => `${l}\n`).join(''));

// Every https and http request of the page stops here: the exchange-rate request gets the
// test's answer, anything else is refused and remembered.
async function interceptRequests() {
  cdp = await main.createCDPSession();
  cdp.on('Fetch.requestPaused', async ({ requestId, request }) => {
    if (request.url.startsWith(`${RATES}?`) && rateAnswer) {
      rateRequests.push(request.url);
      const reply = rateAnswer;
      if (reply.fail) return cdp.send('Fetch.failRequest', { requestId, errorReason: reply.fail });
      return cdp.send('Fetch.fulfillRequest', {
        requestId,
        responseCode: 200,
        responseHeaders: [
          { name: 'Content-Type', value: 'application/json' },
          { name: 'Access-Control-Allow-Origin', value: '*' },
        ],
        body: Buffer.from(JSON.stringify(reply.body)).toString('base64'),
      });
    }
    otherRequests.push(request.url);
    return cdp.send('Fetch.failRequest', { requestId, errorReason: 'BlockedByClient' });
  });
  await cdp.send('Fetch.enable', { patterns: [{ urlPattern: 'https://*' }, { urlPattern: 'http://*' }] });
}

before(async () => {
  home = makeHome();
  answers = path.join(home.root, 'dialog-answers.txt');
  writeFileSync(answers, '');
  program = await start({ name: 'ui-tools', home, env: { LUMANTO_E2E_DIALOG_ANSWERS: answers } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await interceptRequests();
});
after(async () => {
  await cdp?.detach().catch(() => {});
  await program?.stop();
});

const HUBS = {
  text: ['Texto y productividad', 'Volver a Texto', '.text-tool__panel'],
  security: ['Seguridad y utilidades', 'Volver a Seguridad', '.security-tool__panel'],
  micro: ['Micro utilidades', 'Volver a Micro utilidades', '.micro-tool__panel'],
};
const TOOLS = [
  ['text', 'word-counter', 'Contador de palabras'],
  ['text', 'paraphrase-text', 'Parafrasear texto'],
  ['text', 'title-generator', 'Generador de títulos'],
  ['text', 'grammar-checker', 'Corrector gramatical'],
  ['text', 'case-converter', 'Convertidor de mayúsculas'],
  ['text', 'ocr-to-text', 'OCR a texto'],
  ['security', 'password-generator', 'Generador de contraseñas'],
  ['security', 'password-strength', 'Fortaleza de contraseña'],
  ['security', 'hash-generator', 'Generador de hash'],
  ['security', 'qr-generator', 'Generador de QR'],
  ['security', 'qr-reader', 'Lector de QR'],
  ['security', 'uuid-generator', 'Generador de UUID'],
  ['micro', 'unit-converter', 'Conversor de unidades'],
  ['micro', 'percentage-calculator', 'Calculadora de porcentajes'],
  ['micro', 'iva-calculator', 'Calculadora de IVA'],
  ['micro', 'currency-converter', 'Conversor de divisas'],
  ['micro', 'age-calculator', 'Calculadora de edad'],
  ['micro', 'bmi-calculator', 'Calculadora de IMC'],
  ['micro', 'loan-calculator', 'Calculadora de préstamos'],
  ['micro', 'date-difference-calculator', 'Diferencia entre fechas'],
  ['micro', 'random-number-generator', 'Números aleatorios'],
];

async function openHub(hub) {
  await click('.sidebar .nav-item', HUBS[hub][0]);
  await main.waitForFunction((r) => location.pathname === r, { timeout: 15000 }, `/${hub}`);
  await main.waitForSelector('.tool-card__title', { timeout: 15000 });
  await settled(main);
}

async function openTool(hub, slug, name) {
  if (!(await main.evaluate((r) => location.pathname === r, `/${hub}`))) await openHub(hub);
  const card = await main.waitForFunction(
    (t) => [...document.querySelectorAll('.tool-card__title')].find((e) => e.textContent.trim() === t)?.closest('.tool-card'),
    { timeout: 15000, polling: 50 },
    name,
  );
  await person.clickAt(main, card.asElement());
  await main.waitForFunction(
    (route, title, panel) => location.pathname === route && document.querySelector('.page-header h1')?.textContent === title && document.querySelector(panel),
    { timeout: 15000, polling: 50 },
    `/${hub}/${slug}`,
    name,
    HUBS[hub][2],
  );
  await settled(main);
}

// The commerce item in the sidebar shows its short name; the shell's own scenario accounts for it.
const findings = async () =>
  (await seriousFindings(main))
    .map((f) => ({ ...f, targets: f.targets.filter((t) => !(f.id === 'label-content-name-mismatch' && /aria-label="Kit de comercio con IA"|nav-item/.test(t))) }))
    .filter((f) => f.targets.length > 0);

const resultText = (selector = '.result-panel pre') => main.$eval(selector, (e) => e.textContent).catch(() => null);
const alertText = () => main.$eval('.alert--error', (e) => e.textContent).catch(() => '');

test('each card of the three hubs opens its screen, and each screen passes the accessibility scan', async () => {
  const found = [];
  for (const [hub, slug, name] of TOOLS) {
    await openTool(hub, slug, name);
    for (const f of await findings()) found.push({ slug, ...f });
    await click('button', HUBS[hub][1]);
    await main.waitForFunction((r) => location.pathname === r, { timeout: 15000 }, `/${hub}`);
  }
  assert.deepEqual(found, []);
});

test('the loan calculator answers for its starting values', async () => {
  await openTool('micro', 'loan-calculator', 'Calculadora de préstamos');
  await click('.micro-tool__panel button', 'Calcular');
  await main.waitForSelector('.micro-result pre', { timeout: 10000 });
  assert.equal(await resultText('.micro-result pre'), 'Cuota mensual: 202,76 · Total: 12.165,84 · Intereses: 2165,84');
  const stats = await main.$$eval('.micro-stat__value', (els) => els.map((e) => e.textContent));
  assert.deepEqual(stats, ['202,76', '12.165,84', '2165,84']);
});

test('the grammar check lists the issues of a typed text and corrects it', async () => {
  await openTool('text', 'grammar-checker', 'Corrector gramatical');
  await typeInto('Texto', 'Hola  mundo y y adiós amigo');
  await click('.text-tool__panel button', 'Procesar');
  await main.waitForSelector('.text-tool__issue-list', { timeout: 10000 });
  const shown = await main.evaluate(() => ({
    kind: document.querySelector('.text-tool__issues p')?.textContent,
    heading: document.querySelector('.text-tool__issues h2')?.textContent,
    issues: [...document.querySelectorAll('.text-tool__issue-list li')].map((li) => li.textContent),
    corrected: document.querySelector('.result-panel textarea')?.value,
  }));
  assert.deepEqual(shown, {
    kind: 'Tipo de revisión: revisión básica local',
    heading: '3 avisos',
    issues: ['Espacios dobles o múltiples →  ', 'Palabra repetida: «y» → y', 'Falta puntuación final (revisión básica local) → amigo.'],
    corrected: 'Hola mundo y adiós amigo.',
  });
});

test('the hash generator hashes the typed text with SHA-256, then with MD5 chosen from the keyboard', async () => {
  await openTool('security', 'hash-generator', 'Generador de hash');
  await typeInto('Texto', 'abc');
  await click('.security-tool__panel button', 'Calcular hash');
  await main.waitForFunction(() => document.querySelector('.security-result pre')?.textContent.length === 64, { timeout: 10000 });
  assert.equal(await resultText('.security-result pre'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  // Clicking the label focuses the list without opening it; a letter picks the entry.
  await click('.form-field span', 'Algoritmo');
  await main.keyboard.press('KeyM');
  assert.equal(await main.$eval('select', (s) => s.value), 'md5');
  await click('.security-tool__panel button', 'Calcular hash');
  await main.waitForFunction(() => document.querySelector('.security-result pre')?.textContent.length === 32, { timeout: 10000 });
  assert.equal(await resultText('.security-result pre'), '900150983cd24fb0d6963f7d28e17f72');
});

test('a QR code is made, saved as a PNG and read back by the reader', async () => {
  const text = 'https://lumanto.app/prueba?e2e=1&ñ=sí';
  const saved = path.join(home.HOME, 'mi-codigo.png');
  await openTool('security', 'qr-generator', 'Generador de QR');
  await typeInto('Texto o URL', text);
  await click('.security-tool__panel button', 'Generar QR');
  await main.waitForSelector('.security-qr-preview img[alt="Vista previa del código QR"]', { timeout: 10000 });
  assert.equal(await main.$eval('.security-qr-preview a', (a) => a.getAttribute('download')), 'codigo-qr.png');

  answer(path.join(home.HOME, 'mi-codigo'));
  await click('.security-qr-preview a', 'Descargar PNG');
  const deadline = Date.now() + 15000;
  while (!(existsSync(saved) && statSync(saved).size > 0) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  const png = readFileSync(saved);
  assert.equal(png.subarray(1, 4).toString('ascii'), 'PNG');
  assert.equal(png.readUInt32BE(16), 256);
  assert.equal(png.readUInt32BE(20), 256);

  await click('button', 'Volver a Seguridad');
  await openTool('security', 'qr-reader', 'Lector de QR');
  answer(saved);
  await click('.dropzone button', 'Elegir imagen');
  await main.waitForFunction(() => document.querySelector('.security-result pre'), { timeout: 15000 }).catch(async (err) => {
    throw new Error(`${err.message}; the screen shows: ${await main.$eval('.security-tool-page', (e) => e.textContent)}`);
  });
  assert.equal(await resultText('.security-result pre'), text);
  assert.equal(await main.$eval('.dropzone strong', (e) => e.textContent), 'mi-codigo.png');
});

test('the currency converter asks the exchange-rate service once and shows its answer; a failed request shows the error', async () => {
  await openTool('micro', 'currency-converter', 'Conversor de divisas');
  await typeInto('Importe', '250');
  rateAnswer = { body: { amount: 250, base: 'EUR', date: '2024-06-10', rates: { USD: 270.625 } } };
  await click('.micro-tool__panel button', 'Calcular');
  await main.waitForSelector('.micro-result pre', { timeout: 15000 }).catch(async (err) => {
    throw new Error(`${err.message}; the screen shows: ${await main.$eval('.micro-tool-page', (e) => e.textContent)}`);
  });
  assert.equal(await resultText('.micro-result pre'), '270,625 USD');
  assert.equal(await main.$eval('.micro-tool__line', (e) => e.textContent), 'Tipo: 1,0825 (2024-06-10)');
  assert.deepEqual(rateRequests, [`${RATES}?from=EUR&to=USD&amount=250`]);

  rateAnswer = { fail: 'InternetDisconnected' };
  await click('.micro-tool__panel button', 'Calcular');
  await main.waitForFunction(() => document.querySelector('.alert--error'), { timeout: 15000 });
  assert.equal(await alertText(), 'No se pudieron obtener tipos de cambio. Comprueba tu conexión.');
  assert.equal(await main.$('.micro-result'), null);
  assert.equal(rateRequests.length, 2);
  assert.deepEqual(otherRequests, []);
});

test('ocr-to-text reads the text of a picked image with Tesseract', async () => {
  // The image: a line of large black text on white, drawn by the web view itself.
  const image = path.join(home.HOME, 'texto escaneado.png');
  const dataUrl = await main.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 1000;
    canvas.height = 220;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = '#000';
    ctx.font = 'bold 72px sans-serif';
    ctx.fillText('Hola Lumanto 2024', 40, 140);
    return canvas.toDataURL('image/png');
  });
  writeFileSync(image, Buffer.from(dataUrl.split(',')[1], 'base64'));

  await openTool('text', 'ocr-to-text', 'OCR a texto');
  assert.equal(await main.$('.comp-required'), null);
  answer(image);
  await click('.text-tool__panel button', 'Elegir imagen');
  await main.waitForFunction(() => document.querySelector('.text-tool__pick input')?.value === 'texto escaneado.png', { timeout: 15000 });
  await click('.text-tool__panel button', 'Procesar');
  await main.waitForFunction(() => document.querySelector('.result-panel textarea') || document.querySelector('.alert--error'), { timeout: 60000 });
  assert.equal(await alertText(), '');
  const text = await main.$eval('.result-panel textarea', (e) => e.value);
  assert.match(text, /Hola Lumanto 2024/);
});
