// Only app pages load in the windows; outside links go to the system through
// the scoped opener and shell, never into a window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { start } from '../lib/program.mjs';

let program;
let main;
let server;
const requests = [];
let outside;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  // A loopback page that would reach for the bridge if it ever loaded.
  server = http.createServer((req, res) => {
    requests.push(req.url);
    res.setHeader('content-type', 'text/html');
    res.end('<script>window.__LUMANTO_HOST__ && window.__LUMANTO_HOST__.invoke("get_app_version")</script>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  outside = `http://127.0.0.1:${server.address().port}`;
  program = await start({ name: 'navigation' });
  main = await program.page('main');
  await main.waitForFunction(() => document.visibilityState === 'visible', { timeout: 15000 });
});
after(async () => {
  await program?.stop();
  server?.close();
});

async function stillHome() {
  // The interface's router may rewrite the path; the page stays the app's.
  return main.evaluate(() => [`${location.protocol}//${location.host}`, window.__LUMANTO_HOST__?.label]);
}

async function addLink(href, target) {
  await main.evaluate(
    (h, t) => {
      document.getElementById('e2e-link')?.remove();
      const a = document.createElement('a');
      a.id = 'e2e-link';
      a.href = h;
      if (t) a.target = t;
      a.textContent = 'link';
      a.style.cssText = 'position:fixed;left:10px;top:10px;font-size:40px;z-index:99';
      document.body.appendChild(a);
    },
    href,
    target,
  );
}

test('navigation to an outside address is refused and nothing outside loads', async () => {
  await main.evaluate((u) => { location.href = u + '/assign'; }, outside);
  await addLink(outside + '/plain-link');
  await main.click('#e2e-link');
  // A frame fires its load once it holds whatever it got, an error page included.
  await main.evaluate(
    (u) =>
      new Promise((resolve) => {
        const f = document.createElement('iframe');
        f.addEventListener('load', resolve, { once: true });
        f.src = u + '/frame';
        document.body.appendChild(f);
      }),
    outside,
  );
  await program.waitForLog(/navigation refused .*\/assign/);
  await program.waitForLog(/navigation refused .*\/plain-link/);
  assert.deepEqual(requests, []);
  assert.deepEqual(await stillHome(), ['app://localhost', 'main']);
  assert.deepEqual(program.launches(), []);
});

test('a _blank link goes to the system and opens no window', async () => {
  const before = await program.pageCount();
  await addLink('https://lumanto.example/ayuda', '_blank');
  await main.click('#e2e-link');
  // The launch is the host's answer to the new window's request.
  await program.waitForLaunch('open https://lumanto.example/ayuda');
  assert.deepEqual(program.launches(), ['open https://lumanto.example/ayuda']);
  assert.equal(await program.pageCount(), before);
  assert.deepEqual(await stillHome(), ['app://localhost', 'main']);
});

test('a Control-click goes to the opener; a plain mailto: link to the system', async () => {
  await addLink('https://lumanto.example/control');
  await main.keyboard.down('Control');
  await main.click('#e2e-link');
  await main.keyboard.up('Control');
  await addLink('mailto:soporte@lumanto.example');
  await main.click('#e2e-link');
  await program.waitForLaunch('open https://lumanto.example/control');
  await program.waitForLaunch('open mailto:soporte@lumanto.example');
  assert.deepEqual(program.launches().slice(-2), [
    'open https://lumanto.example/control',
    'open mailto:soporte@lumanto.example',
  ]);
  assert.deepEqual(await stillHome(), ['app://localhost', 'main']);
});

test('window.open never creates a window and never blocks the page', async () => {
  const before = await program.pageCount();
  const from = program.logText().length;
  const answers = await main.evaluate((u) => [
    window.open('file:///etc/passwd'),
    window.open(u + '/popup', '_blank', 'width=200,height=200'),
    window.open('https://lumanto.example/nueva'),
  ], outside);
  // Each request has had the host's answer: refused, refused, launched.
  await program.waitForLog(/new window refused url=file:\/\/\/etc\/passwd/, { from });
  await program.waitForLog(/new window refused url=http:\/\/127\.0\.0\.1:\d+\/popup/, { from });
  await program.waitForLaunch('open https://lumanto.example/nueva');
  assert.deepEqual(answers, [null, null, null]);
  assert.equal(await program.pageCount(), before);
  assert.deepEqual(requests, []);
  const launched = program.launches();
  assert.equal(launched.at(-1), 'open https://lumanto.example/nueva');
  assert.ok(!launched.some((l) => l.includes('file:') || l.includes('/popup')));
});

test('the opener and shell scopes of the page', async () => {
  const file = path.join(program.home.HOME, 'informe.pdf');
  writeFileSync(file, '%PDF-1.4\n');
  const results = await main.evaluate(async (f) => {
    const h = window.__LUMANTO_HOST__;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    return [
      await settle(h.opener.openUrl('https://lumanto.example/precios')),
      await settle(h.opener.openUrl('tel:+34600000000')),
      await settle(h.opener.openUrl('file:///etc/passwd')),
      await settle(h.opener.openUrl('lumanto://x')),
      await settle(h.shell.open('mailto:ana@example.com')),
      await settle(h.shell.open('https://')),
      await settle(h.shell.open('/usr/bin/xterm')),
      await settle(h.opener.revealItemInDir(f)),
      await settle(h.opener.revealItemInDir('informe.pdf')),
    ];
  }, file);
  assert.deepEqual(results, [
    { ok: null },
    { ok: null },
    { err: 'Not allowed to open url file:///etc/passwd' },
    { err: 'Not allowed to open url lumanto://x' },
    { ok: null },
    { err: 'Not allowed to open https://' },
    { err: 'Not allowed to open /usr/bin/xterm' },
    { ok: null },
    { err: 'path not found: informe.pdf' },
  ]);
  assert.deepEqual(program.launches().slice(-4), [
    'open https://lumanto.example/precios',
    'open tel:+34600000000',
    'open mailto:ana@example.com',
    `reveal ${file}`,
  ]);
});

test('location.href = about:blank is refused and the interface stays', async () => {
  // A value of the page's own survives only if the page was never left.
  const from = program.logText().length;
  await main.evaluate(() => { window.__e2eKept = true; location.href = 'about:blank'; });
  // Refused in the page or by the host, each says so in the log.
  await program.waitForLog(/navigation refused.*about:blank/, { from });
  assert.deepEqual(await stillHome(), ['app://localhost', 'main']);
  // The interface is still drawn, not an empty document.
  assert.ok(await main.evaluate(() => document.querySelector('#root')?.childElementCount > 0));
  assert.ok(await main.evaluate(() => window.__e2eKept === true));
});

test('window.open from a frame of the app\'s origin never blocks the page', async () => {
  const before = await program.pageCount();
  const opened = await Promise.race([
    main.evaluate(async (u) => {
      // An empty frame, used at once, and a frame with a document of its own.
      const blank = document.createElement('iframe');
      document.body.appendChild(blank);
      const answers = [blank.contentWindow.open(u + '/from-frame'), blank.contentDocument.defaultView.open(u + '/doc')];
      const f = document.createElement('iframe');
      f.srcdoc = '<p>marco</p>';
      document.body.appendChild(f);
      await new Promise((r) => f.addEventListener('load', r, { once: true }));
      answers.push(f.contentWindow.open('https://lumanto.example/marco'));
      blank.remove();
      f.remove();
      return answers.map((w) => w === null);
    }, outside),
    sleep(5000).then(() => 'blocked'),
  ]);
  assert.notEqual(opened, 'blocked');
  // The page still answers: clicks and the bridge work as before.
  await addLink('https://lumanto.example/despues', '_blank');
  await main.click('#e2e-link');
  const version = await Promise.race([
    main.evaluate(() => window.__LUMANTO_HOST__.invoke('get_app_version')),
    sleep(5000).then(() => 'blocked'),
  ]);
  assert.notEqual(version, 'blocked');
  // The link's launch comes after the frames' calls: each had its chance to open something.
  await program.waitForLaunch('open https://lumanto.example/despues');
  assert.equal(await program.pageCount(), before);
  assert.deepEqual(requests, []);
  assert.equal(program.launches().at(-1), 'open https://lumanto.example/despues');
});

test('window.open through frames[0] or window[0] of a frame made in the same task never blocks the page', async () => {
  const before = await program.pageCount();
  const answers = await Promise.race([
    main.evaluate((u) => {
      const last = (w) => w[w.length - 1];
      const made = [];
      const wins = []; // the new frames' windows, as the cases reach them
      const frame = (doc = document) => {
        const f = doc.createElement('iframe');
        made.push(f);
        return f;
      };
      const cases = {
        'frames[n]': () => {
          document.body.appendChild(frame());
          wins.push(last(frames));
          return last(frames).open(u + '/a');
        },
        'window[n]': () => {
          document.body.appendChild(frame());
          wins.push(window[window.length - 1]);
          return window[window.length - 1].open(u + '/b');
        },
        innerHTML: () => {
          const d = document.createElement('div');
          made.push(d);
          document.body.appendChild(d);
          d.innerHTML = '<p><iframe></iframe></p>';
          wins.push(last(frames));
          return last(frames).open(u + '/c');
        },
        'with a src': () => {
          const f = frame();
          f.src = 'app://localhost/otra';
          document.body.appendChild(f);
          return last(frames).open(u + '/d');
        },
        'inside a frame': () => {
          const w = wins[0];
          w.document.body.appendChild(frame(w.document));
          return last(w).open(u + '/e');
        },
        'document.write': () => {
          const w = wins[1];
          w.document.write('<iframe></iframe>');
          return last(w).open(u + '/f');
        },
        'document.open': () => {
          const w = wins[2];
          w.document.open();
          w.document.write('<body><iframe></iframe></body>');
          w.document.close();
          return w[0].open(u + '/g');
        },
        'document.open with three arguments': () => wins[0].document.open(u + '/h', '_blank', ''),
      };
      const out = {};
      for (const [name, run] of Object.entries(cases)) {
        try {
          out[name] = run() === null;
        } catch (e) {
          out[name] = String(e);
        }
      }
      made.forEach((e) => e.remove());
      return out;
    }, outside),
    sleep(5000).then(() => 'blocked'),
  ]);
  assert.deepEqual(answers, {
    'frames[n]': true,
    'window[n]': true,
    innerHTML: true,
    'with a src': true,
    'inside a frame': true,
    'document.write': true,
    'document.open': true,
    'document.open with three arguments': true,
  });
  const version = await Promise.race([
    main.evaluate(() => window.__LUMANTO_HOST__.invoke('get_app_version')),
    sleep(5000).then(() => 'blocked'),
  ]);
  assert.equal(version, '1.0.0');
  assert.equal(await program.pageCount(), before);
  assert.deepEqual(requests, []);
});
