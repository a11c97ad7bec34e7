// Everyday use with the real mouse and keyboard, second round: a new screen
// opens at its top, the AI key card says what the service said (also after a
// tool met a refused key), an unreachable AI service reads as the offline
// notice, and in English no screen shows a text that only Spanish uses. One
// program, against loopback stand-ins of the connectivity probes and the AI
// service (which the scenario can refuse keys on, or take down).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome, repoRoot } from '../lib/program.mjs';
import { mouseClick, rectOf, settled, shownHub, wheelUntilVisible } from '../lib/mouse.mjs';
import { collectTexts, onlyInMatcher } from '../../ui/tests/support/languageCheck.mjs';

const dictionary = (lang) => JSON.parse(readFileSync(path.join(repoRoot, 'ui', 'src', 'i18n', `${lang}.json`), 'utf8'));
const spanishOnly = onlyInMatcher(dictionary('es'), dictionary('en'));
// The résumé templates' names and descriptions are the table's own Spanish texts.
const templateTexts = new Set(
  JSON.parse(readFileSync(path.join(repoRoot, 'ui', 'src', 'screens', 'cv', 'templates.json'), 'utf8')).flatMap((t) => [t.name, t.description]),
);

const KEY = 'gsk_e2e_daily_use_key_4321';
const ai = { models: 200, chat: [] };
let probes;
let aiServer;
let aiPort;
let program;
let main;

const ANSWER = (content) => ({ status: 200, body: { choices: [{ message: { role: 'assistant', content } }] } });

function listen(server, port = 0) {
  server.listen(port, '127.0.0.1');
  return once(server, 'listening');
}

function aiStandIn() {
  return http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      if (req.url === '/openai/v1/models') {
        res.writeHead(ai.models, { 'content-type': 'application/json' });
        return res.end(ai.models === 200 ? '{"data":[]}' : '{"error":{"message":"Invalid API Key"}}');
      }
      if (req.url === '/openai/v1/chat/completions') {
        const next = ai.chat.shift() ?? ANSWER('Respuesta de prueba');
        res.writeHead(next.status, { 'content-type': 'application/json' });
        return res.end(JSON.stringify(next.body));
      }
      res.writeHead(404);
      res.end();
    });
  });
}

before(async () => {
  probes = http.createServer((req, res) => {
    res.writeHead(req.url === '/generate_204' ? 204 : 200, { 'content-type': 'text/plain' });
    res.end(req.url === '/generate_204' ? undefined : 'ok');
  });
  await listen(probes);
  aiServer = aiStandIn();
  await listen(aiServer);
  aiPort = aiServer.address().port;
  const probeBase = `http://127.0.0.1:${probes.address().port}`;
  program = await start({ name: 'ui-daily-use', home: makeHome(), env: { LUMANTO_AI_BASE: `http://127.0.0.1:${aiPort}`, LUMANTO_PROBE_BASE: probeBase } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await main.setViewport({ width: 1280, height: 800 });
  await program.waitForInternet();
  await settled(main);
});
after(async () => {
  await program?.stop();
  probes?.close();
  aiServer?.closeAllConnections();
  aiServer?.close();
});

const contentTop = () => main.$eval('.content-scroll', (e) => e.scrollTop);
const text = (selector) => main.$eval(selector, (e) => e.textContent.trim()).catch(() => '');
// A wait that runs out says what the screen showed instead.
const waitText = (selector, wanted, timeout = 20000) =>
  main
    .waitForFunction((s, w) => [...document.querySelectorAll(s)].some((e) => e.textContent.includes(w)), { timeout, polling: 50 }, selector, wanted)
    .catch(async (error) => {
      const shown = await main.evaluate(() => document.querySelector('.content-scroll')?.innerText ?? '').catch(() => '');
      throw new Error(`${error.message}: no ${selector} with "${wanted}"; the screen read:\n${shown.slice(0, 2000)}`);
    });

async function clickNav(label) {
  const selector = `.sidebar .nav-item[aria-label="${label}"]`;
  await main.waitForSelector(selector, { timeout: 15000 });
  await mouseClick(main, selector);
}

// Wheel to the element (first one matching, with the text when given), then a real click.
async function click(selector, label) {
  await main.waitForFunction(
    (s, t) => [...document.querySelectorAll(s)].some((e) => (t === undefined || e.textContent.trim() === t) && !e.disabled),
    { timeout: 20000, polling: 50 },
    selector,
    label,
  );
  await wheelUntilVisible(main, selector, label);
  await settled(main);
  await mouseClick(main, selector, label);
}

// Clicks into the field of a label and types over what it holds.
async function typeInto(label, value) {
  const id = await main.waitForFunction(
    (l) => {
      const lab = [...document.querySelectorAll('label')].find((x) => x.textContent.trim() === l);
      const field = lab && (lab.control ?? document.getElementById(lab.htmlFor));
      return field && field.id;
    },
    { timeout: 15000, polling: 50 },
    label,
  );
  const selector = `[id="${await id.jsonValue()}"]`;
  await wheelUntilVisible(main, selector);
  await mouseClick(main, selector);
  await main.keyboard.down('Control');
  await main.keyboard.press('KeyA');
  await main.keyboard.up('Control');
  await main.keyboard.press('Backspace');
  await main.keyboard.type(value);
}

async function openCard(title) {
  await click('.tool-card .tool-card__title', title);
  await main.waitForSelector('.page-header h1', { timeout: 15000 });
  await settled(main);
}

async function openAiSettings(sectionLabel) {
  await clickNav(sectionLabel === 'Artificial intelligence' ? 'Settings' : 'Configuración');
  await click('.settings-nav__item', sectionLabel);
  await main.waitForSelector('.ai-card', { timeout: 15000 });
}

const badge = () => text('.ai-card .comp-badge');

test('a screen opened after scrolling starts at its top; back puts the last one where it was; Escape closes the downloads', async () => {
  await wheelUntilVisible(main, '.home-page .module-card:last-child');
  await settled(main);
  const scrolled = await contentTop();
  assert.ok(scrolled > 0, 'home did not scroll; the test would prove nothing');
  await clickNav('Herramientas IA');
  await main.waitForSelector('.hub-page[data-hub="/ai"] h1', { timeout: 15000 });
  assert.equal(await contentTop(), 0);
  const title = await rectOf(main, '.hub-page h1');
  assert.ok(title.top >= 0 && title.bottom <= 800, `the hub's title is outside the window: ${JSON.stringify(title)}`);
  // And from a hub scrolled down, a tool opens with its "Volver…" in the window.
  await openCard('Generador de emails');
  assert.equal(await contentTop(), 0);
  const back = await rectOf(main, '.ai-tool-page .btn-ghost');
  assert.ok(back.top >= 0, `"Volver" is above the window: ${JSON.stringify(back)}`);

  // The mouse's back button twice: the hub, then home where it was left.
  const area = await rectOf(main, '.content-scroll');
  for (const path of ['/ai', '/']) {
    await main.mouse.click(area.x, area.y, { button: 'back' });
    await main.waitForFunction((p) => location.pathname === p, { timeout: 10000 }, path);
  }
  await main.waitForSelector('.home-page', { timeout: 10000 });
  await main.waitForFunction((want) => Math.abs(document.querySelector('.content-scroll').scrollTop - want) < 2, { timeout: 5000 }, scrolled);

  await mouseClick(main, '.downloads-btn');
  await main.waitForSelector('.downloads-drawer', { timeout: 5000 });
  await main.keyboard.press('Escape');
  await main.waitForFunction(() => !document.querySelector('.downloads-drawer'), { timeout: 5000 });
});

test('the AI key card says what the service answered: for a typed key, a stored one, and after a tool met a refused key', async () => {
  await openAiSettings('Inteligencia artificial');
  assert.equal(await badge(), 'No configurado');
  await click('.ai-card button', 'Conectar Groq');
  await typeInto('Clave API', KEY);
  ai.models = 401;
  await click('.ai-dialog button', 'Probar conexión');
  await waitText('.ai-card .comp-badge', 'Clave rechazada');
  assert.equal(await text('.ai-dialog .alert--success'), 'Clave guardada.');
  assert.equal(await text('.ai-dialog .alert--error'), 'No pudimos validar tu conexión con Groq. Revisa la clave en Configuración.');
  // The check's date the Spanish way: day first, a 24-hour clock.
  assert.match(await text('.ai-card'), /Última comprobación: \d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2}(?! ?[AP]M)/);
  await click('.ai-dialog button', 'Cancelar');

  ai.models = 200;
  await click('.ai-card button', 'Probar conexión');
  await waitText('.ai-card .comp-badge', 'Conectado');
  assert.equal(await text('.ai-card .alert--success'), 'Groq aceptó la clave: la conexión funciona.');

  // The key is revoked: a tool meets it, and the card hears of it.
  ai.models = 401;
  ai.chat.push({ status: 401, body: { error: { message: 'Invalid API Key' } } });
  await clickNav('Herramientas IA');
  await openCard('Resumidor de texto');
  await typeInto('Texto', 'Un texto que resumir.');
  await click('.ai-form button', 'Generar');
  await waitText('.ai-gate', 'No pudimos validar tu conexión con Groq');
  await click('.ai-gate button', 'Revisar configuración');
  await main.waitForSelector('.ai-card', { timeout: 15000 });
  await waitText('.ai-card .comp-badge', 'Clave rechazada');

  ai.models = 200;
  await click('.ai-card button', 'Probar conexión');
  await waitText('.ai-card .comp-badge', 'Conectado');

  // An answer that arrives below the fold comes into view by itself.
  ai.chat.push(ANSWER('Asunto: Cita\n\nHola Ana, confirmo la cita del martes.'));
  await clickNav('Herramientas IA');
  await openCard('Generador de emails');
  await typeInto('Contexto del email', 'Confirmar la cita del martes');
  await click('.ai-form button', 'Generar');
  await main.waitForFunction(() => document.querySelector('.result-field textarea')?.value.startsWith('Asunto: Cita'), { timeout: 30000 });
  await main.waitForFunction(() => {
    const r = document.querySelector('.result-field').getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight + 1;
  }, { timeout: 5000 }).catch(async () => {
    throw new Error(`the result stays outside the window: ${JSON.stringify(await rectOf(main, '.result-field'))}`);
  });
});

test('in English, an unreachable AI service reads as the offline notice, and no screen shows Spanish-only text', async () => {
  await clickNav('Configuración');
  await click('.settings-nav__item', 'General');
  // A click on its label focuses the select without opening its list; the arrow picks the next language.
  await mouseClick(main, 'label[for="settings-language"]');
  await main.keyboard.press('ArrowDown');
  await main.waitForFunction(() => document.querySelector('#settings-language').value === 'en', { timeout: 5000 });
  await click('.settings-content button', 'Guardar');
  await main.waitForSelector('.settings-content .alert--success', { timeout: 15000 });
  await waitText('.settings-content h2', 'General');
  assert.equal(await text('.settings-content .form-actions button'), 'Save');

  // The AI service goes away.
  // Stop accepting first: a connection opened between the two calls would
  // otherwise hold the close open.
  const closed = once(aiServer, 'close');
  aiServer.close();
  aiServer.closeAllConnections();
  await closed;
  try {
    await clickNav('AI tools');
    await openCard('Text summariser');
    await typeInto('Text', 'A text to summarise.');
    await click('.ai-form button', 'Generate');
    await waitText('.ai-gate', 'There is no internet connection');
    // The form waits under the notice until a later check says the service can be used.
    assert.match(await text('.ai-gate'), /The AI tools need a connection to talk to Groq\./);
    assert.doesNotMatch(await text('.ai-tool-page'), /Groq red|Failed to connect|Couldn't connect/);
  } finally {
    aiServer = aiStandIn();
    await listen(aiServer, aiPort);
  }

  const found = [];
  const check = async (where) => {
    await settled(main);
    const texts = await main.evaluate(collectTexts);
    assert.ok(texts.length > 10, `${where}: only ${texts.length} texts read`);
    for (const t of texts.filter(spanishOnly)) if (!templateTexts.has(t)) found.push(`${where}: ${t}`);
  };
  await clickNav('Home');
  await main.waitForSelector('.home-page', { timeout: 15000 });
  await check('/');
  const hubs = await main.$$eval('.sidebar .nav-item:not(.is-disabled)', (items) =>
    items.map((i) => i.getAttribute('aria-label')).filter((l) => l !== 'Home' && l !== 'Settings'));
  for (const label of hubs) {
    await clickNav(label);
    await main.waitForSelector(`${shownHub} .tool-card, .pending-screen h1, .cv-hub-tpl-card`, { timeout: 15000 });
    await check(await main.evaluate(() => location.pathname));
  }
  await clickNav('Settings');
  const sections = await main.$$eval('.settings-nav__item', (items) => items.map((i) => i.textContent.trim()));
  for (const section of sections) {
    await click('.settings-nav__item', section);
    await main.waitForFunction((s) => document.querySelector('.settings-nav__item.is-active')?.textContent.trim() === s, { timeout: 5000 }, section);
    if (section === 'Components') await main.waitForSelector('.comp-card', { timeout: 15000 });
    if (section === 'Artificial intelligence') await waitText('.ai-card .comp-badge', 'Connected');
    await check(`settings ${section}`);
  }
  // Every screen of the PDF, AI and AI commerce tools, from its hub's card and back.
  for (const label of ['PDF', 'AI tools', 'AI commerce toolkit']) {
    await clickNav(label);
    await main.waitForSelector(`${shownHub} .tool-card`, { timeout: 15000 });
    const slugs = await main.$$eval(`${shownHub} .tool-card--ready`, (cards) => cards.map((c) => c.dataset.slug));
    assert.ok(slugs.length > 0, `no ready tool on ${label}`);
    for (const slug of slugs) {
      await click(`${shownHub} .tool-card[data-slug="${slug}"]`);
      await main.waitForSelector('.page-header h1', { timeout: 15000 });
      await check(await main.evaluate(() => location.pathname));
      await click('.page-container .btn-ghost', await text('.page-container .btn-ghost'));
      await main.waitForSelector(`${shownHub} .tool-card`, { timeout: 15000 });
    }
  }
  assert.deepEqual(found, []);
});
