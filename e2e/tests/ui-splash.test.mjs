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

test('the splash screen follows bootstrap progress to "Listo"', async (t) => {
  let splash;
  try {
    splash = await program.page('splash', 3000);
  } catch {
    // On a loaded machine the DevTools endpoint can come up after the splash
    // phase (1.6 s) is over and the window is closed: then only the end state
    // can be checked here (the splash screen's steps are covered by the unit tests).
    t.diagnostic('the splash window closed before the DevTools connection; checking the end state only');
    assert.deepEqual(await program.invoke('main', 'get_bootstrap_progress', {}), {
      ok: true,
      value: { stage: 'ready', percent: 100, label: 'Listo' },
    });
    const main = await program.page('main');
    await main.waitForSelector('.app-shell', { timeout: 20000 });
    return;
  }
  // Record every label and bar value the screen shows from now on.
  await splash.evaluate(() => {
    window.__splashSeen = [];
    const note = () => {
      const bar = document.querySelector('.splash-screen__bar');
      const label = document.querySelector('.splash-screen__label');
      if (!bar || !label) return;
      const entry = [label.textContent, Number(bar.getAttribute('aria-valuenow'))];
      const last = window.__splashSeen.at(-1);
      if (!last || last[0] !== entry[0] || last[1] !== entry[1]) window.__splashSeen.push(entry);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await splash.waitForFunction(() => document.querySelector('.splash-screen__label')?.textContent === 'Listo', {
    timeout: 15000,
    polling: 20,
  });
  const seen = await splash.evaluate(() => window.__splashSeen);
  const [label, value] = seen.at(-1);
  assert.equal(label, 'Listo');
  assert.equal(value, 100);
  const values = seen.map(([, v]) => v);
  assert.deepEqual(values, [...values].sort((a, b) => a - b), `bar values rise: ${JSON.stringify(seen)}`);
  assert.ok(values.every((v) => v >= 6 && v <= 100));
  const faces = await splash.evaluate(() => ({
    brand: document.querySelector('.splash-screen__brand')?.textContent,
    tag: document.querySelector('.splash-screen__tag')?.textContent,
    shell: !!document.querySelector('.app-shell'),
    dialog: !!document.querySelector('.shutdown-overlay'),
  }));
  assert.deepEqual(faces, { brand: 'Lumanto', tag: 'Desktop', shell: false, dialog: false });
});
