// Both windows load the embedded page from the app scheme, each with its own
// host object, under the content security policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../lib/program.mjs';

let program;
before(async () => {
  program = await start({ name: 'windows', holdStartUp: true });
});
after(async () => {
  await program?.stop();
});

test('both windows load index.html from the app scheme with their own label', async () => {
  for (const label of ['splash', 'main']) {
    const page = await program.page(label);
    const seen = await page.evaluate(() => ({
      href: location.href,
      label: window.__LUMANTO_HOST__.label,
      kinds: ['invoke', 'listen'].map((k) => typeof window.__LUMANTO_HOST__[k]),
      opener: typeof window.__LUMANTO_HOST__.opener.openUrl,
      shell: typeof window.__LUMANTO_HOST__.shell.open,
      secure: window.isSecureContext,
      root: !!document.getElementById('root'),
    }));
    assert.deepEqual(seen, {
      href: 'app://localhost/index.html',
      label,
      kinds: ['function', 'function'],
      opener: 'function',
      shell: 'function',
      secure: true,
      root: true,
    });
  }
  await program.screenshot('splash', 'windows-splash');
});

test('the host object cannot be replaced by the page', async () => {
  const page = await program.page('main');
  const label = await page.evaluate(() => {
    try {
      window.__LUMANTO_HOST__ = { label: 'forged' };
    } catch {
      // strict-mode pages throw here
    }
    return window.__LUMANTO_HOST__.label;
  });
  assert.equal(label, 'main');
});

test('the entry document carries the policy with the script hash, and inline script is refused', async () => {
  const page = await program.page('main');
  const policy = await page.evaluate(
    () => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
  );
  assert.match(policy, /^default-src 'self'; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; style-src /);
  assert.match(policy, /; form-action 'self'$/);
  const outcome = await page.evaluate(
    () =>
      new Promise((resolve) => {
        window.__inlineRan = false;
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.head.appendChild(s);
        // An allowed inline script runs as it is added; a refused one is reported soon after.
        if (window.__inlineRan) resolve('ran');
        setTimeout(() => resolve('silent'), 30000);
      }),
  );
  assert.match(outcome, /^script-src/);
});

test('reloading on a deep route answers the entry document', async () => {
  const page = await program.page('main');
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.evaluate(() => location.assign('/pdf/merge-pdf?x=1')),
  ]);
  const seen = await page.evaluate(() => ({
    path: location.pathname,
    label: window.__LUMANTO_HOST__?.label,
    root: !!document.getElementById('root'),
    policy: !!document.querySelector('meta[http-equiv="Content-Security-Policy"]'),
  }));
  assert.deepEqual(seen, { path: '/pdf/merge-pdf', label: 'main', root: true, policy: true });
});

test('the splash window is 620 x 400; the main window shows after start-up and the splash closes', async () => {
  const splash = await program.page('splash');
  const size = await splash.evaluate(() => [window.innerWidth, window.innerHeight]);
  assert.deepEqual(size, [620, 400]);
  const main = await program.page('main');
  assert.equal(await main.evaluate(() => document.visibilityState), 'hidden');
  await program.releaseStartUp();
  await main.waitForFunction(() => document.visibilityState === 'visible', { timeout: 15000 });
  const deadline = Date.now() + 10000;
  let labels;
  while (Date.now() < deadline) {
    labels = [];
    for (const t of program.browser.targets()) if (t.type() === 'page') labels.push(t.url());
    if (labels.length === 1) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(labels.length, 1, 'the splash page should be gone');
  assert.equal(await main.title(), 'Lumanto');
  await program.screenshot('main', 'windows-main');
});
