// AI screens in the real program against a loopback stand-in of the chat-completion service
// (which also answers the connectivity probes): the gate on a PDF tool without a key, a key
// saved in the settings, a summary, a refused key and a rate limit that "Reintentar" gets past.
// Driven with the real mouse and keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import { start, makeHome } from '../lib/program.mjs';
import { seriousFindings } from '../lib/axe.mjs';
import * as person from '../lib/person.mjs';

let program;
let main;
let standIn;
let base;
const KEY = 'gsk_e2e_stand_in_key_7788';
const requests = [];
const script = [];

// The shell's commerce item shows its short name under its full label; the accessibility
// scenario of the shell accounts for it. Everything else on these screens must pass.
const SHELL_KNOWN = { id: 'label-content-name-mismatch', targets: /aria-label="Kit de comercio con IA"|nav-item/ };
async function findings() {
  return (await seriousFindings(main))
    .map((f) => ({ ...f, targets: f.targets.filter((t) => !(f.id === SHELL_KNOWN.id && SHELL_KNOWN.targets.test(t))) }))
    .filter((f) => f.targets.length > 0);
}

const ANSWER = (content) => ({ status: 200, body: { choices: [{ message: { role: 'assistant', content } }] } });

function startStandIn() {
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      if (req.url === '/cdn-cgi/trace' || req.url === '/generate_204') {
        res.writeHead(200, { 'content-type': 'text/plain' });
        return res.end('ok');
      }
      if (req.url === '/openai/v1/models') {
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end('{"data":[]}');
      }
      if (req.url === '/openai/v1/chat/completions' && req.method === 'POST') {
        requests.push({ authorization: req.headers.authorization, body: JSON.parse(body) });
        const next = script.shift() ?? ANSWER('Resumen de prueba');
        res.writeHead(next.status, { 'content-type': 'application/json' });
        return res.end(JSON.stringify(next.body));
      }
      res.writeHead(404);
      res.end();
    });
  });
  server.listen(0, '127.0.0.1');
  return server;
}

before(async () => {
  standIn = startStandIn();
  await once(standIn, 'listening');
  base = `http://127.0.0.1:${standIn.address().port}`;
  program = await start({ name: 'ui-ai-tools', home: makeHome(), env: { LUMANTO_AI_BASE: base, LUMANTO_PROBE_BASE: base } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  // The gate reads the connection state: wait for the first probe to reach the stand-in.
  await program.waitForInternet();
});
after(async () => {
  await program?.stop();
  standIn?.close();
});

const clickAt = (handle) => person.clickAt(main, handle);
const find = (selector, text, timeout) => person.find(main, selector, text, timeout);
const click = (selector, text) => person.click(main, selector, text);
const fieldByLabel = (label) => person.fieldByLabel(main, label);
const typeInto = (label, text) => person.typeInto(main, label, text);

const gateText = () => main.$eval('.ai-gate', (e) => e.textContent).catch(() => '');

async function openCard(title) {
  const card = await main.waitForFunction(
    (t) => [...document.querySelectorAll('.tool-card__title')].find((e) => e.textContent.trim() === t)?.closest('.tool-card'),
    { timeout: 15000, polling: 50 },
    title,
  );
  await clickAt(card.asElement());
}

async function openSummarizer() {
  await click('.sidebar .nav-item', 'Herramientas IA');
  await openCard('Resumidor de texto');
  await fieldByLabel('Texto');
}

test('without a key the PDF summary screen shows the AI gate', async () => {
  await click('.sidebar .nav-item', 'PDF');
  const search = await main.waitForSelector('.hub-toolbar input[type="search"]', { timeout: 15000 });
  await clickAt(search);
  await main.keyboard.type('resumir');
  await openCard('Resumir con IA');
  await main.waitForFunction(() => document.querySelector('.ai-gate')?.textContent.includes('Lumanto IA no está configurado'), { timeout: 15000 });
  assert.match(await gateText(), /Conecta tu clave de Groq para utilizar esta herramienta\./);
  // The tool itself stays on the page under the notice.
  assert.ok(await find('.merge-layout button', 'Seleccionar PDF'));
  assert.deepEqual(await findings(), []);
});

test('a key saved in the settings lets the summarizer answer', async () => {
  // The gate's own way out leads to the AI section of the settings.
  await click('.ai-gate button', 'Configurar Lumanto IA');
  await main.waitForFunction(() => location.pathname === '/settings' && location.search === '?section=ai', { timeout: 15000 });
  await click('.ai-card button', 'Conectar Groq');
  await typeInto('Clave API', KEY);
  await click('.ai-dialog button', 'Guardar conexión');
  // Saved, not tested: the card does not claim a connection yet.
  await main.waitForFunction(() => document.querySelector('.ai-card .comp-badge')?.textContent === 'Sin comprobar', { timeout: 15000 });
  const status = await program.invoke('main', 'get_groq_status', {});
  assert.ok(status.ok, JSON.stringify(status));
  assert.equal(status.value.configured, true);
  assert.equal(status.value.masked_key, `gsk_${'•'.repeat(10)}7788`);

  await openSummarizer();
  await typeInto('Texto', 'Lumanto reúne herramientas de PDF, imagen y texto en un solo programa.');
  await click('.ai-form button', 'Generar');
  await main.waitForFunction(() => document.querySelector('.result-field textarea')?.value === 'Resumen de prueba', { timeout: 30000 }).catch(async (err) => {
    throw new Error(`${err.message}; the screen shows: ${await main.$eval('.ai-tool-page', (e) => e.textContent).catch(() => '')}`);
  });
  const sent = requests.at(-1);
  assert.equal(sent.authorization, `Bearer ${KEY}`);
  assert.equal(sent.body.model, 'llama-3.3-70b-versatile');
  assert.equal(sent.body.messages.at(-1).role, 'user');
  assert.match(sent.body.messages.at(-1).content, /Lumanto reúne herramientas de PDF/);
  assert.deepEqual(await findings(), []);
});

test('a key the service refuses shows the invalid-key notice', async () => {
  script.push({ status: 401, body: { error: { message: 'Invalid API Key', code: 'invalid_api_key' } } });
  await openSummarizer();
  await typeInto('Texto', 'Un texto para resumir.');
  const before = requests.length;
  await click('.ai-form button', 'Generar');
  await main.waitForFunction(() => document.querySelector('.ai-gate')?.textContent.includes('No pudimos validar tu conexión con Groq'), { timeout: 30000 });
  assert.match(await gateText(), /Revisa la clave configurada\./);
  // A refused key is not retried with the second model.
  assert.equal(requests.length, before + 1);
  assert.equal(await main.$('.ai-form'), null);
  await click('.ai-gate button', 'Revisar configuración');
  await main.waitForFunction(() => location.pathname === '/settings' && location.search === '?section=ai', { timeout: 15000 });
});

test('after a rate limit "Reintentar" brings the form back and the next run answers', async () => {
  script.push({ status: 429, body: { error: { message: 'Rate limit reached' } } }, { status: 429, body: { error: { message: 'Rate limit reached' } } });
  await openSummarizer();
  await typeInto('Texto', 'Otro texto para resumir.');
  await click('.ai-form button', 'Generar');
  await main.waitForFunction(() => document.querySelector('.ai-gate')?.textContent.includes('Groq ha limitado temporalmente las solicitudes'), { timeout: 30000 });
  assert.match(await gateText(), /Espera unos minutos y vuelve a intentarlo\./);
  assert.equal(await main.$('.ai-form'), null);
  assert.deepEqual(await findings(), []);

  await click('.ai-gate button', 'Reintentar');
  await fieldByLabel('Texto');
  assert.equal(await main.$('.ai-gate'), null);
  await typeInto('Texto', 'Ahora sí.');
  script.push(ANSWER('Listo tras la espera'));
  await click('.ai-form button', 'Generar');
  await main.waitForFunction(() => document.querySelector('.result-field textarea')?.value === 'Listo tras la espera', { timeout: 30000 });
});
