// The splash window follows the host's start-up to "Listo" and shows nothing else.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { start, startXvfb } from '../lib/program.mjs';

let program;
before(async () => {
  // Start-up waits for __e2e_start_up, so the splash can be read from its first step.
  program = await start({ name: 'ui-splash', holdStartUp: true });
});
after(async () => {
  await program?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('the splash screen follows bootstrap progress to "Listo"', async () => {
  const splash = await program.page('splash');
  await splash.waitForSelector('.splash-screen__label', { timeout: 15000 });
  // The page reports every change itself: polling can miss "Listo" when the window closes
  // right after showing it.
  const seen = [];
  let faces = null;
  let sawReady;
  const ready = new Promise((r) => { sawReady = r; });
  await splash.exposeFunction('__e2eSplashSeen', (now) => {
    faces = now;
    const last = seen.at(-1);
    if (now.label !== null && (!last || last[0] !== now.label || last[1] !== now.value)) seen.push([now.label, now.value]);
    if (now.label === 'Listo') sawReady();
  });
  await splash.evaluate(() => {
    const read = () => ({
      label: document.querySelector('.splash-screen__label')?.textContent ?? null,
      value: Number(document.querySelector('.splash-screen__bar')?.getAttribute('aria-valuenow') ?? NaN),
      brand: document.querySelector('.splash-screen__brand')?.textContent,
      tag: document.querySelector('.splash-screen__tag')?.textContent,
      shell: !!document.querySelector('.app-shell'),
      dialog: !!document.querySelector('.shutdown-overlay'),
      handover: !!document.querySelector('.splash-screen--handover'),
    });
    const send = () => window.__e2eSplashSeen(read());
    new MutationObserver(send).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    send();
  });
  const closed = new Promise((r) => splash.once('close', r));
  // Sent from the main window: the splash closes when start-up ends.
  const startUp = program.invoke('main', '__e2e_start_up', {});
  await Promise.race([ready, closed, sleep(15000)]);
  assert.ok((await startUp).ok);
  const values = seen.map(([, v]) => v).filter((v) => !Number.isNaN(v));
  assert.deepEqual(values, [...values].sort((a, b) => a - b), `bar values rise: ${JSON.stringify(seen)}`);
  assert.deepEqual(seen.at(-1), ['Listo', 100], JSON.stringify(seen));
  assert.deepEqual(
    { brand: faces.brand, tag: faces.tag, shell: faces.shell, dialog: faces.dialog, handover: faces.handover },
    // The window drew the same look natively first, so the page takes over in place.
    { brand: 'Lumanto', tag: 'Desktop', shell: false, dialog: false, handover: true },
  );
  const progress = await program.invoke('main', 'get_bootstrap_progress', {});
  assert.deepEqual(progress, { ok: true, value: { stage: 'ready', percent: 100, label: 'Listo' } });
});

// The mapped top-level windows of the splash's size on `display`, and
// whether each is outside the window manager (the starter's picture is).
async function splashSizedWindows(display) {
  const run = promisify(execFile);
  const { stdout } = await run('xwininfo', ['-display', display, '-root', '-children']);
  const ids = [...stdout.matchAll(/^\s+(0x[0-9a-f]+) .*\s620x400\+/gm)].map((m) => m[1]);
  const found = [];
  for (const id of ids) {
    try {
      const { stdout: info } = await run('xwininfo', ['-display', display, '-id', id]);
      if (/Map State: IsViewable/.test(info)) found.push({ id, outside: /Override Redirect State: yes/.test(info) });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

test('the starter\'s splash picture leaves once the splash window shows the look itself', async () => {
  const xvfb = await startXvfb();
  const early = await start({ name: 'ui-splash-early', display: xvfb.display, holdStartUp: true });
  try {
    const splash = await early.page('splash');
    await splash.waitForSelector('.splash-screen--handover', { timeout: 15000 });
    let windows = [];
    const deadline = Date.now() + 15000;
    do {
      windows = await splashSizedWindows(xvfb.display);
      if (windows.length === 1 && !windows[0].outside) break;
      await sleep(50);
    } while (Date.now() < deadline);
    assert.deepEqual(windows.map((w) => w.outside), [false], 'only the program\'s own splash window is left');
  } finally {
    await early.stop();
    xvfb.stop();
  }
});
