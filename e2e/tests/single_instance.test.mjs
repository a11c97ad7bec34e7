// A second start hands over to the running instance and ends at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, startAgain } from '../lib/program.mjs';

let program;
let main;
before(async () => {
  program = await start({ name: 'single-instance' });
  main = await program.page('main');
  await main.waitForFunction(() => document.visibilityState === 'visible', { timeout: 15000 });
});
after(async () => {
  await program?.stop();
});

test('a second start exits at once, without a display, and leaves one instance', async () => {
  const second = await startAgain(program);
  assert.equal(second.code, 0, second.output);
  assert.ok(second.elapsedMs < 3000, `took ${second.elapsedMs} ms`);
  assert.equal(program.proc.exitCode, null);
  assert.deepEqual(await program.invoke('main', 'get_app_version'), { ok: true, value: '1.0.0' });
});

test('a second start shows and focuses the hidden main window', async () => {
  assert.deepEqual(await program.invoke('main', '__e2e_window', { label: 'main', action: 'hide' }), {
    ok: true,
    value: null,
  });
  await main.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 5000 });
  // As a person would: the window has been away a while when the program is started again.
  await new Promise((r) => setTimeout(r, 1000));
  const second = await startAgain(program);
  assert.equal(second.code, 0, second.output);
  await main.waitForFunction(() => document.visibilityState === 'visible', { timeout: 5000 });
  await main.waitForFunction(() => document.hasFocus(), { timeout: 5000 });
});

test('closing the last window ends the program with status 0', async () => {
  await program.invoke('main', '__e2e_window', { label: 'main', action: 'close' }).catch(() => {});
  const ended = await Promise.race([
    program.exited,
    new Promise((r) => setTimeout(() => r('still running'), 10000)),
  ]);
  // xvfb-run passes the program's status on.
  assert.deepEqual(ended, { code: 0, signal: null });
});
