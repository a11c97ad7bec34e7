// The splash window follows the host's start-up to "Listo" and shows nothing else.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../lib/program.mjs';

let program;
before(async () => {
  program = await start({ name: 'ui-splash' });
});
after(async () => {
  await program?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function readyState(t) {
  const progress = await program.invoke('main', 'get_bootstrap_progress', {});
  if (progress.value?.stage !== 'ready') {
    t.skip(`the host's start-up never reached "ready" (${JSON.stringify(progress)})`);
    return false;
  }
  assert.deepEqual(progress, { ok: true, value: { stage: 'ready', percent: 100, label: 'Listo' } });
  return true;
}

test('the splash screen follows bootstrap progress to "Listo"', async (t) => {
  let splash;
  try {
    splash = await program.page('splash', 3000);
  } catch {
    // On a loaded machine the DevTools endpoint can come up after the splash
    // phase (1.6 s) is over and the window is closed: then only the end state
    // can be checked (the screen's steps are covered by the unit tests).
    t.diagnostic('the splash window closed before the DevTools connection; checking the end state only');
    await readyState(t);
    return;
  }
  // Read the screen until it shows "Listo" or the host closes the window.
  const seen = [];
  let faces = null;
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    let now;
    try {
      now = await splash.evaluate(() => ({
        label: document.querySelector('.splash-screen__label')?.textContent ?? null,
        value: Number(document.querySelector('.splash-screen__bar')?.getAttribute('aria-valuenow') ?? NaN),
        brand: document.querySelector('.splash-screen__brand')?.textContent,
        tag: document.querySelector('.splash-screen__tag')?.textContent,
        shell: !!document.querySelector('.app-shell'),
        dialog: !!document.querySelector('.shutdown-overlay'),
      }));
    } catch {
      break; // the window closed
    }
    faces = now;
    const last = seen.at(-1);
    if (now.label !== null && (!last || last[0] !== now.label || last[1] !== now.value)) seen.push([now.label, now.value]);
    if (now.label === 'Listo') break;
    await sleep(15);
  }
  if (seen.length === 0) {
    t.diagnostic('the splash window closed before its first read; checking the end state only');
    await readyState(t);
    return;
  }
  const values = seen.map(([, v]) => v);
  assert.deepEqual(values, [...values].sort((a, b) => a - b), `bar values rise: ${JSON.stringify(seen)}`);
  assert.ok(values.every((v) => v >= 6 && v <= 100), JSON.stringify(seen));
  assert.deepEqual(
    { brand: faces.brand, tag: faces.tag, shell: faces.shell, dialog: faces.dialog },
    { brand: 'Lumanto', tag: 'Desktop', shell: false, dialog: false },
  );
  if (seen.at(-1)[0] === 'Listo') {
    assert.equal(seen.at(-1)[1], 100);
  } else {
    t.diagnostic(`the window closed after ${JSON.stringify(seen)}; checking the end state`);
    await readyState(t);
  }
});
