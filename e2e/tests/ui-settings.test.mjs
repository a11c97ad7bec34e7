// The output folder chosen in the settings screen is saved by the host and
// is there again after a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { start, makeHome } from '../lib/program.mjs';
import { clickButton } from '../lib/dom.mjs';

let program;
let main;
let folder;


async function openFilesSection() {
  await main.evaluate(() => {
    const btn = [...document.querySelectorAll('.sidebar .nav-item')].find((b) => b.getAttribute('aria-label') === 'Configuración');
    if (!btn) throw new Error('no settings item in the sidebar');
    btn.click();
  });
  await clickButton(main, '.settings-nav__item', 'Archivos');
  await main.waitForSelector('#settings-output', { timeout: 10000 });
}

before(async () => {
  const home = makeHome();
  folder = path.join(home.HOME, 'Salidas');
  mkdirSync(folder, { recursive: true });
  // The folder dialog answers this path once (see LUMANTO_E2E_DIALOG_ANSWERS).
  const answers = path.join(home.root, 'dialog-answers.txt');
  writeFileSync(answers, `${folder}\n`);
  program = await start({ name: 'ui-settings', home, env: { LUMANTO_E2E_DIALOG_ANSWERS: answers } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
});
after(async () => {
  await program?.stop();
});

test('the output folder picked in the settings is kept after a reload', async () => {
  await openFilesSection();
  await clickButton(main, '#settings-output ~ button, .directory-picker__row button', 'Cambiar carpeta');
  await main.waitForFunction((f) => document.querySelector('#settings-output')?.textContent.trim() === f, { timeout: 10000 }, folder);
  await clickButton(main, '.settings-content button', 'Guardar');
  await main.waitForSelector('.settings-content .alert--success', { timeout: 10000 });

  const stored = await program.invoke('main', 'get_settings', {});
  assert.ok(stored.ok, JSON.stringify(stored));
  assert.equal(stored.value.output_folder, folder);

  await main.reload({ waitUntil: 'domcontentloaded' });
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await openFilesSection();
  await main.waitForFunction((f) => document.querySelector('#settings-output')?.textContent.trim() === f, { timeout: 10000 }, folder);
});
