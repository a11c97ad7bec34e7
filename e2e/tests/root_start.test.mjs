// Started as root, the web engine's sandbox can't run. Without
// QTWEBENGINE_DISABLE_SANDBOX the program says so on stderr, in its log and in
// a message box in the stored language, and exits non-zero once the box is
// answered; scripts/run.sh started as root sets the variable, says so in one
// line, and the program starts. Runs only as root (the machine's CI does).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { binary, freePort, makeHome, Program, programEnv, repoRoot, startXvfb } from '../lib/program.mjs';

const run = promisify(execFile);
const asRoot = process.getuid?.() === 0;
let xvfb;
let home;

before(async () => {
  if (!asRoot) return;
  xvfb = await startXvfb();
  home = makeHome();
});
after(() => xvfb?.stop());

// The program's environment as root would have it, without the opt-out.
function rootEnv(extra = {}) {
  const env = { ...programEnv(home), DISPLAY: xvfb.display, ...extra };
  delete env.QTWEBENGINE_DISABLE_SANDBOX;
  return env;
}

const logText = () => {
  const dir = path.join(home.XDG_CONFIG_HOME, 'Lumanto', 'logs');
  return existsSync(dir) ? readdirSync(dir).map((f) => readFileSync(path.join(dir, f), 'utf8')).join('') : '';
};

async function xdotool(...args) {
  return (await run('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display } })).stdout.trim();
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the program without the variable; answers what it said and how it ended.
async function refusedStart() {
  const proc = spawn(binary, [], { env: rootEnv(), detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = once(proc, 'exit');
  const kill = setTimeout(() => { try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ } }, 30000);
  try {
    // The box is the program's only window on screen. The starter's splash painter may
    // still show a window of the same name, of a class of its own.
    const ids = (await xdotool('search', '--sync', '--onlyvisible', '--class', '^lumanto-desktop$')).split('\n');
    for (let i = 0; i < 100 && !stderr.includes('\n'); i++) await sleep(50);
    const waiting = { running: proc.exitCode === null, stderr, log: logText() };
    // Enter answers the box; a key that comes before the box takes input is lost, so it comes again.
    for (let i = 0; i < 20 && proc.exitCode === null && proc.signalCode === null; i++) {
      for (const id of ids) await xdotool('key', '--window', id, 'Return').catch(() => {});
      await Promise.race([exited, sleep(500)]);
    }
    const [code, signal] = await exited;
    return { code, signal, waiting, stderr };
  } finally {
    clearTimeout(kill);
    try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
  }
}

const CASES = {
  es: ['Lumanto no puede iniciarse como root', 'inícialo con QTWEBENGINE_DISABLE_SANDBOX=1'],
  en: ["Lumanto can't start as root", 'start it with QTWEBENGINE_DISABLE_SANDBOX=1'],
};

async function checkRefusal(language) {
  const r = await refusedStart();
  assert.ok(r.waiting.running, 'the program did not wait for the box to be answered');
  const lines = r.waiting.stderr.split('\n').filter(Boolean);
  assert.equal(lines.length, 1, `one stderr line while the box shows, got: ${r.waiting.stderr}`);
  for (const part of CASES[language]) assert.ok(lines[0].includes(part), `${language}: ${lines[0]}`);
  assert.match(r.waiting.log, /ERROR lumanto_desktop_lib::shell: not starting: run as root without QTWEBENGINE_DISABLE_SANDBOX=1/);
  // Answered, the box ends the program with an error status of its own.
  assert.deepEqual({ code: r.code, signal: r.signal }, { code: 1, signal: null });
  assert.equal(r.stderr, r.waiting.stderr);
}

test('as root without the variable, a fresh start says why in Spanish and exits non-zero', { skip: !asRoot && 'needs root' }, async () => {
  await checkRefusal('es');
});

test('scripts/run.sh as root turns the sandbox off, says so in one line, and the program starts', { skip: !asRoot && 'needs root' }, async () => {
  // The script as it stands, in a tree whose set-up and build have nothing to do.
  const tree = path.join(home.root, 'tree');
  mkdirSync(path.join(tree, 'scripts'), { recursive: true });
  mkdirSync(path.join(tree, 'build'));
  copyFileSync(path.join(repoRoot, 'scripts', 'run.sh'), path.join(tree, 'scripts', 'run.sh'));
  for (const name of ['setup.sh', 'build.sh']) writeFileSync(path.join(tree, 'scripts', name), '#!/bin/sh\n', { mode: 0o755 });
  symlinkSync(binary, path.join(tree, 'build', 'lumanto-desktop'));

  const port = await freePort();
  const proc = spawn('bash', [path.join(tree, 'scripts', 'run.sh')], {
    env: rootEnv({ QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }),
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const program = new Program({ proc, port, home, name: 'root-run-sh' });
  try {
    await program.connect();
    const main = await program.page('main');
    await main.waitForSelector('.app-shell', { timeout: 30000 });
    const said = program.output.split('\n').filter((l) => l.startsWith('run.sh:'));
    assert.deepEqual(said, ['run.sh: started as root, so the web engine runs without its sandbox (QTWEBENGINE_DISABLE_SANDBOX=1).']);
    // English stored for the next start.
    const settings = await program.invoke('main', 'get_settings');
    const saved = await program.invoke('main', 'save_settings', { settings: { ...settings.value, language: 'en' } });
    assert.ok(saved.ok, JSON.stringify(saved));
  } finally {
    await program.stop({ keepHome: true });
  }
});

test('as root without the variable, with English stored, it says why in English', { skip: !asRoot && 'needs root' }, async () => {
  await checkRefusal('en');
});
