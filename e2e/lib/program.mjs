// Starts the real program under Xvfb and drives its two pages over the
// DevTools protocol. Every start gets its own temporary HOME and XDG folders;
// stop() ends the whole process group.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, copyFileSync, existsSync, readdirSync, readFileSync } from 'node:fs';
import { once } from 'node:events';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const artifactsDir = path.join(repoRoot, 'e2e', 'artifacts');
export const binary = process.env.LUMANTO_BINARY || path.join(repoRoot, 'build', 'lumanto-desktop');

const running = new Set();
process.on('exit', () => {
  for (const p of running) p.killGroup('SIGKILL');
});
// A runner stopped from outside must not leave programs behind either.
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
  process.once(signal, () => {
    for (const p of running) p.killGroup('SIGKILL');
    process.exit(code);
  });
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` (which may be async) until it answers something true, and answers that.
export async function until(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`never: ${what}`);
    await sleep(50);
  }
}

// A fresh home: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and a
// private XDG_RUNTIME_DIR (where the single-instance lock lives).
export function makeHome() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'lumanto-e2e-'));
  const dirs = {
    root,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'home', '.config'),
    XDG_DATA_HOME: path.join(root, 'home', '.local', 'share'),
    XDG_CACHE_HOME: path.join(root, 'home', '.cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
  };
  for (const key of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) mkdirSync(dirs[key], { recursive: true });
  mkdirSync(dirs.XDG_RUNTIME_DIR, { mode: 0o700 });
  return dirs;
}

// Nothing listens on this loopback port: the platform API, the AI service and
// the connectivity probes point here, so no run ever reaches a real service.
const deadEnd = 'http://127.0.0.1:9';

export function programEnv(home, extra = {}) {
  const env = { ...process.env };
  for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'GROQ_API_KEY', 'VITE_LUMANTO_API_BASE']) delete env[name];
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  Object.assign(env, {
    HOME: home.HOME,
    XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
    XDG_DATA_HOME: home.XDG_DATA_HOME,
    XDG_CACHE_HOME: home.XDG_CACHE_HOME,
    XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR,
    TMPDIR: home.root,
    LUMANTO_E2E: '1',
    LUMANTO_API_BASE: `${deadEnd}/api/v1`,
    LUMANTO_PROBE_BASE: deadEnd,
    LUMANTO_AI_BASE: deadEnd,
    LUMANTO_E2E_LAUNCH_LOG: path.join(home.root, 'launches.txt'),
    LUMANTO_LOG: process.env.LUMANTO_LOG || 'debug',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
  });
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return { ...env, ...extra };
}

export class Program {
  constructor({ proc, port, home, name }) {
    this.proc = proc;
    this.port = port;
    this.home = home;
    this.name = name;
    this.browser = null;
    this.startedAt = 0;
    this.output = '';
    this.exited = once(proc, 'exit').then(([code, signal]) => ({ code, signal }));
    proc.stdout.on('data', (d) => { this.output += d; });
    proc.stderr.on('data', (d) => { this.output += d; });
  }

  get browserURL() {
    return `http://127.0.0.1:${this.port}`;
  }

  killGroup(signal) {
    try {
      process.kill(-this.proc.pid, signal);
    } catch {
      // already gone
    }
  }

  async connect(timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    let lastError;
    while (Date.now() < deadline) {
      if (this.proc.exitCode !== null) throw new Error(`program exited early (${this.proc.exitCode}):\n${this.output}`);
      try {
        this.browser = await puppeteer.connect({ browserURL: this.browserURL, defaultViewport: null });
        return this.browser;
      } catch (e) {
        lastError = e;
        await sleep(50);
      }
    }
    throw new Error(`no DevTools endpoint on ${this.browserURL}: ${lastError}\n${this.output}`);
  }

  // The page of the window with this label ("splash" or "main"), once its
  // host object is there.
  async page(label, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      for (const target of this.browser.targets()) {
        if (target.type() !== 'page') continue;
        const page = await target.page();
        if (!page) continue;
        try {
          const found = await page.evaluate(() => window.__LUMANTO_HOST__ && window.__LUMANTO_HOST__.label);
          if (found === label) return page;
        } catch {
          // navigating or closed
        }
      }
      await sleep(50);
    }
    throw new Error(`no page labelled ${label}`);
  }

  // Calls a command from a window's page: { ok: true, value } or { ok: false, error }.
  async invoke(label, command, args) {
    const page = await this.page(label);
    return page.evaluate(
      (c, a) =>
        window.__LUMANTO_HOST__.invoke(c, a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error }),
        ),
      command,
      args,
    );
  }

  // Starts recording an event in a window's page; wait with waitForEvent.
  async listen(label, event) {
    const page = await this.page(label);
    await page.evaluate(async (name) => {
      window.__e2eEvents = window.__e2eEvents || {};
      if (window.__e2eEvents[name]) return;
      window.__e2eEvents[name] = [];
      await window.__LUMANTO_HOST__.listen(name, (e) => window.__e2eEvents[name].push(e));
    }, event);
  }

  // The events recorded so far once `count` of them have arrived.
  async waitForEvent(label, event, { count = 1, timeoutMs = 10000 } = {}) {
    const page = await this.page(label);
    await page.waitForFunction(
      (name, n) => window.__e2eEvents && window.__e2eEvents[name] && window.__e2eEvents[name].length >= n,
      { timeout: timeoutMs, polling: 20 },
      event,
      count,
    );
    return page.evaluate((name) => window.__e2eEvents[name], event);
  }

  // Waits until the connectivity monitor has reached the internet (through a
  // probe stand-in): the AI gate reads that state.
  async waitForInternet(timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const c = await this.invoke('main', 'get_connectivity', {});
      if (c.ok && c.value.internet_ok) return;
      if (Date.now() > deadline) throw new Error(`no connection through the stand-in: ${JSON.stringify(c)}`);
      await sleep(200);
    }
  }

  // Lets a held start-up run (see start's holdStartUp).
  async releaseStartUp() {
    const answer = await this.invoke('main', '__e2e_start_up');
    if (!answer.ok) throw new Error(`start-up could not be released: ${answer.error}`);
  }

  // Lines the launcher recorded instead of opening them ("open <uri>").
  launches() {
    const file = path.join(this.home.root, 'launches.txt');
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  }

  async screenshot(label, name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    const page = await this.page(label);
    await page.screenshot({ path: file });
    return file;
  }

  // The pages the browser itself has now; puppeteer's own list only follows
  // it as events arrive.
  async pageCount() {
    const session = await this.browser.target().createCDPSession();
    try {
      const { targetInfos } = await session.send('Target.getTargets');
      return targetInfos.filter((t) => t.type === 'page').length;
    } finally {
      await session.detach();
    }
  }

  // Waits for a log line matching `pattern` written after the first `from` characters.
  waitForLog(pattern, { from = 0, timeoutMs = 20000 } = {}) {
    return until(`a log line like ${pattern}`, () => pattern.test(this.logText().slice(from)), timeoutMs);
  }

  // Waits until the launcher has recorded `line`.
  waitForLaunch(line, timeoutMs = 20000) {
    return until(`the launch "${line}"`, () => this.launches().includes(line), timeoutMs);
  }

  logText() {
    const dir = path.join(this.home.XDG_CONFIG_HOME, 'Lumanto', 'logs');
    if (!existsSync(dir)) return '';
    return readdirSync(dir).map((f) => readFileSync(path.join(dir, f), 'utf8')).join('');
  }

  async stop({ keepHome = false } = {}) {
    if (this.browser) {
      try {
        this.browser.disconnect();
      } catch {
        // gone already
      }
      this.browser = null;
    }
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.killGroup('SIGTERM');
      const timer = setTimeout(() => this.killGroup('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(timer);
    }
    // Xvfb and the web engine's helpers share the group; make sure none stays.
    this.killGroup('SIGKILL');
    running.delete(this);
    const dir = path.join(this.home.XDG_CONFIG_HOME, 'Lumanto', 'logs');
    if (existsSync(dir)) {
      mkdirSync(artifactsDir, { recursive: true });
      for (const f of readdirSync(dir)) copyFileSync(path.join(dir, f), path.join(artifactsDir, `${this.name}.log`));
    }
    if (!keepHome) rmSync(this.home.root, { recursive: true, force: true });
  }
}

// Starts the program under `xvfb-run -a` and connects to it.
// An X server of our own, for runs that time the program from its exec.
// blackRoot: a black root window, so an unpainted window reads as black.
export async function startXvfb({ blackRoot = false } = {}) {
  const args = ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', ...(blackRoot ? ['-br'] : [])];
  const proc = spawn('Xvfb', args, {
    detached: true,
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  return {
    display,
    stop() {
      try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
    },
  };
}

// holdStartUp: the start-up task waits for releaseStartUp(), so the splash
// window stays while a scenario looks at both windows.
// display: run on that X display directly instead of under xvfb-run.
export async function start({ name = 'program', home = makeHome(), env = {}, connect = true, holdStartUp = false, display } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} not found: build the program first (bash scripts/build.sh)`);
  const port = await freePort();
  const fullEnv = programEnv(home, {
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...(holdStartUp ? { LUMANTO_E2E_HOLD_START_UP: '1' } : {}),
    ...env,
  });
  const startedAt = Date.now();
  if (display) fullEnv.DISPLAY = display;
  const [command, args] = display ? [binary, []] : ['xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', binary]];
  const proc = spawn(command, args, { env: fullEnv, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const program = new Program({ proc, port, home, name });
  program.startedAt = startedAt;
  running.add(program);
  if (connect) await program.connect();
  return program;
}

// Runs the program once more with the same HOME and runtime folder, without
// a display: a second start must hand over and exit before it needs one.
export async function startAgain(program, { timeoutMs = 15000 } = {}) {
  const env = programEnv(program.home);
  const began = Date.now();
  const proc = spawn(binary, [], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  proc.stdout.on('data', (d) => { output += d; });
  proc.stderr.on('data', (d) => { output += d; });
  const timer = setTimeout(() => {
    try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
  }, timeoutMs);
  const [code, signal] = await once(proc, 'exit');
  clearTimeout(timer);
  return { code, signal, elapsedMs: Date.now() - began, output };
}
