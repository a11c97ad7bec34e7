// The platform services in the real program against a loopback stand-in of
// the platform API: sign in at /login and out from the account menu; feedback
// queued while the platform is down and sent after a restart; the update pill
// offers 1.0.1, downloads it, installs the stub installer and the program
// exits with code 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import crypto from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome, until } from '../lib/program.mjs';
import { click, typeInto, find } from '../lib/person.mjs';


// The development build trusts the public half of this seed.
const seed = Buffer.alloc(32, 1);
const signingKey = crypto.createPrivateKey({
  key: Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), seed]),
  format: 'der',
  type: 'pkcs8',
});

const stub = '#!/bin/sh\nprintf \'%s\\n\' "$0" "$@" > "$LUMANTO_TEST_MARKER"\n';
const userId = '2b6f0c1e-9a4d-4e8b-8c3f-5d7a1e2b3c4d';

function signed(manifest) {
  const keys = ['architecture', 'channel', 'download_url', 'key_id', 'mandatory', 'min_version', 'notes', 'platform',
    'published_at', 'schema_version', 'sha256', 'size_bytes', 'version'];
  const full = { key_id: 'nazixxy-jdfxvrr-8955', mandatory: false, min_version: null, notes: null, schema_version: 0,
    size_bytes: null, ...manifest };
  const canonical = `{${keys.map((k) => `${JSON.stringify(k)}:${JSON.stringify(full[k])}`).join(',')}}`;
  return { ...full, signature: crypto.sign(null, Buffer.from(canonical), signingKey).toString('base64') };
}

// The platform: records every call; feedback answers 503 while `down`.
const platform = { calls: [], feedbackDown: true, base: '' };
let server;

function serve(req, res) {
  let body = '';
  req.on('data', (d) => { body += d; });
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const route = `${req.method} ${url.pathname}`;
    if (url.pathname !== '/api/v1/health') platform.calls.push({ route, query: url.search, body, headers: req.headers });
    const json = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    switch (route) {
      case 'GET /api/v1/health': return json(200, { ok: true });
      case 'POST /api/v1/auth/login':
        return json(200, {
          tokens: { access_token: 'access-e2e', refresh_token: 'refresh-e2e', expires_in: 3600, token_type: 'Bearer' },
          user: { id: userId, email: 'ana@example.com', email_verified: true },
        });
      case 'POST /api/v1/auth/logout': return json(200, {});
      case 'POST /api/v1/feedback':
        if (platform.feedbackDown) {
          res.writeHead(503, { 'Content-Type': 'text/html' });
          return res.end('<html>mantenimiento</html>');
        }
        return json(201, { id: crypto.randomUUID() });
      case 'GET /api/v1/updates/desktop/latest':
        return json(200, signed({
          version: '1.0.1', channel: 'stable', platform: 'linux', architecture: process.arch === 'x64' ? 'x86_64' : process.arch,
          download_url: `${platform.root}/files/LumantoSetup.run`, size_bytes: Buffer.byteLength(stub),
          sha256: crypto.createHash('sha256').update(stub).digest('hex'), notes: 'Correcciones', published_at: 1760000000,
        }));
      case 'GET /files/LumantoSetup.run':
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        return res.end(stub);
      default: return json(404, { code: 'NOT_FOUND', message: route });
    }
  });
}

let home;
let program;
let main;

before(async () => {
  server = http.createServer(serve);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  platform.root = `http://127.0.0.1:${server.address().port}`;
  platform.base = `${platform.root}/api/v1`;
  home = makeHome();
});
after(async () => {
  await program?.stop();
  server?.close();
});

function env(base = platform.base) {
  return { LUMANTO_API_BASE: base, LUMANTO_PROBE_BASE: platform.root, LUMANTO_TEST_MARKER: path.join(home.root, 'installer-argv.txt') };
}

async function show(route, ready) {
  await main.evaluate((r) => {
    history.pushState(null, '', r);
    dispatchEvent(new PopStateEvent('popstate'));
  }, route);
  await main.waitForSelector(ready, { timeout: 15000 });
}

test('sign in at /login and out from the account menu', async () => {
  program = await start({ name: 'platform-1', home, env: env() });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await show('/login', '#login-email');
  await typeInto(main, 'Email', 'ana@example.com');
  await typeInto(main, 'Contraseña', 'clave-secreta');
  await click(main, 'button', 'Entrar');
  await main.waitForSelector('.account-menu__btn', { timeout: 15000 });
  const login = platform.calls.find((c) => c.route === 'POST /api/v1/auth/login');
  assert.equal(login.body, '{"email":"ana@example.com","password":"clave-secreta","installation_id":null}');
  // Remembered: sealed on disk, never in the clear.
  const sealed = path.join(home.XDG_DATA_HOME, 'Lumanto', 'secrets', 'refresh_token.dpapi');
  assert.ok(existsSync(sealed));
  assert.ok(!readFileSync(sealed).includes('refresh-e2e'));

  await click(main, '.account-menu__btn', 'ana@example.com');
  await click(main, '.account-menu__item', 'Cerrar sesión');
  await main.waitForSelector('#login-email', { timeout: 15000 });
  const logout = platform.calls.find((c) => c.route === 'POST /api/v1/auth/logout');
  assert.equal(logout.body, '{"refresh_token":"refresh-e2e"}');
  assert.equal(logout.headers.authorization, undefined);
  assert.ok(!existsSync(sealed));
  assert.ok(!program.logText().includes('refresh-e2e'));
  assert.ok(!program.logText().includes('clave-secreta'));
});

test('feedback kept while the platform is down is sent after a restart', async () => {
  await show('/settings?section=feedback', '#fb-msg');
  await typeInto(main, 'Mensaje', 'La conversión a PDF tarda mucho');
  await click(main, 'button', 'Enviar feedback');
  await find(main, '.alert--info', 'Sin conexión. El feedback quedó pendiente y se reintentará más tarde.');
  const queued = await program.invoke('main', 'list_pending_feedback', {});
  assert.equal(queued.value.length, 1);
  await program.stop({ keepHome: true });

  platform.feedbackDown = false;
  platform.calls = [];
  // This start names the stand-in as localhost: it counts as this machine.
  program = await start({ name: 'platform-2', home, env: env(platform.base.replace('127.0.0.1', 'localhost')) });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  const sent = await until('the resend', () => platform.calls.find((c) => c.route === 'POST /api/v1/feedback'));
  assert.equal(JSON.parse(sent.body).message, 'La conversión a PDF tarda mucho');
  assert.equal(sent.body, queued.value[0].payload_json);
  await until('an empty feedback queue', async () => {
    const left = await program.invoke('main', 'list_pending_feedback', {});
    return left.ok && left.value.length === 0;
  });
});

test('the update pill offers 1.0.1, downloads it and installs it; the program exits 0', async () => {
  await show('/', '.topbar');
  await click(main, '.update-pill', 'Actualización 1.0.1');
  await find(main, '.update-pill', 'Instalar actualización');
  // Asked as the host asks while jobs run: keeping on working installs nothing.
  const payload = { decision: 'confirmation_required', total_count: 1, purpose: 'update_install',
    active_jobs: [{ id: 'a', kind: 'tool', title: 'compress-pdf', phase_label: 'Comprimiendo', progress: 0 }] };
  await program.invoke('main', '__e2e_emit', { event: 'lumanto://shutdown-confirmation-required', payload });
  await find(main, '.shutdown-dialog p', 'Lumanto está descargando o procesando archivos. Si instalas la actualización ahora, '
    + 'los trabajos activos serán cancelados y los archivos incompletos podrían eliminarse.');
  await find(main, '.shutdown-actions .btn-danger', 'Cancelar trabajos e instalar');
  await click(main, '.shutdown-actions .btn-primary', 'Seguir trabajando');
  await main.waitForFunction(() => !document.querySelector('.shutdown-overlay'), { timeout: 5000 });
  assert.ok(!existsSync(env().LUMANTO_TEST_MARKER));
  // The press ends the program: the page may close before the mouse's last event is answered.
  await click(main, '.update-pill', 'Instalar actualización').catch((e) => {
    if (!/Target closed|Session closed|detached/i.test(String(e?.message))) throw e;
  });
  const { code } = await program.exited;
  assert.equal(code, 0);
  const marker = env().LUMANTO_TEST_MARKER;
  const argv = await until('the installer', () => existsSync(marker) && readFileSync(marker, 'utf8'));
  assert.ok(existsSync(path.join(home.XDG_DATA_HOME, 'Lumanto', 'updates', 'LumantoSetup-1.0.1.run')));
  // The checked copy runs through its descriptor, with /S alone.
  assert.equal(argv, '/proc/self/fd/3\n/S\n');
  const query = platform.calls.find((c) => c.route === 'GET /api/v1/updates/desktop/latest').query;
  assert.match(query, /^\?channel=stable&platform=linux&architecture=/);
});

test('a platform base that can\'t be used is said at start and sends nothing', async () => {
  platform.calls = [];
  program = await start({ name: 'platform-4', home, env: env('http://plataforma.example/api/v1') });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await until('the stderr line', () => program.output.includes(
    'lumanto: La dirección de la plataforma en LUMANTO_API_BASE no se puede usar: "http://plataforma.example/api/v1" usa http sin cifrar'));
  const check = await program.invoke('main', 'updater_check', {});
  assert.equal(check.ok, false);
  assert.match(String(check.error), /^La dirección de la plataforma en LUMANTO_API_BASE no se puede usar/);
  // The probes of the connection may come; nothing reaches the platform's calls.
  assert.deepEqual(platform.calls.filter((c) => c.route.includes(' /api/v1/')), []);
});
