// Commands and events over the bridge, with the dispatcher's refusal texts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../lib/program.mjs';

let program;
before(async () => {
  program = await start({ name: 'bridge', holdStartUp: true });
});
after(async () => {
  await program?.stop();
});

test('commands answer from both windows; extra keys are ignored', async () => {
  for (const label of ['splash', 'main']) {
    assert.deepEqual(await program.invoke(label, 'get_app_version'), { ok: true, value: '1.0.0' });
    assert.deepEqual(await program.invoke(label, 'get_app_version', { extra: 1, other: 'x' }), {
      ok: true,
      value: '1.0.0',
    });
  }
});

test('refusals come back as the exact texts', async () => {
  assert.deepEqual(await program.invoke('main', 'nope', {}), { ok: false, error: 'Command nope not found' });
  assert.deepEqual(await program.invoke('splash', 'save_settings', {}), {
    ok: false,
    error: 'invalid args `settings` for command `save_settings`: command save_settings missing required key settings',
  });
  assert.deepEqual(await program.invoke('main', '__e2e_emit', {}), {
    ok: false,
    error: 'invalid args `event` for command `__e2e_emit`: command __e2e_emit missing required key event',
  });
  assert.deepEqual(await program.invoke('main', '__e2e_emit', { event: 7 }), {
    ok: false,
    error: 'invalid args `event` for command `__e2e_emit`: invalid type: integer `7`, expected a string',
  });
});

test('an event emitted by the host reaches both windows', async () => {
  await program.listen('splash', 'lumanto://e2e-ping');
  await program.listen('main', 'lumanto://e2e-ping');
  const payload = { n: 1, text: 'ñandú \u2028 "quoted" </script>', list: [1, null, true] };
  assert.deepEqual(await program.invoke('main', '__e2e_emit', { event: 'lumanto://e2e-ping', payload }), {
    ok: true,
    value: null,
  });
  for (const label of ['splash', 'main']) {
    const [first] = await program.waitForEvent(label, 'lumanto://e2e-ping');
    assert.equal(first.event, 'lumanto://e2e-ping');
    assert.deepEqual(first.payload, payload);
    assert.equal(typeof first.id, 'number');
  }
});

test('unlisten stops delivery; other listeners keep theirs', async () => {
  const page = await program.page('main');
  const counts = await page.evaluate(async () => {
    const host = window.__LUMANTO_HOST__;
    const seen = { a: 0, b: 0 };
    const stopA = await host.listen('lumanto://e2e-count', () => seen.a++);
    await host.listen('lumanto://e2e-count', () => seen.b++);
    const got = new Promise((resolve) => host.listen('lumanto://e2e-done', resolve));
    await host.invoke('__e2e_emit', { event: 'lumanto://e2e-count' });
    stopA();
    await host.invoke('__e2e_emit', { event: 'lumanto://e2e-count' });
    await host.invoke('__e2e_emit', { event: 'lumanto://e2e-done' });
    await got;
    return seen;
  });
  assert.deepEqual(counts, { a: 1, b: 2 });
});

test('malformed messages on the channel do not bring the host down', async () => {
  const page = await program.page('main');
  await page.evaluate(async () => {
    const t = qt.webChannelTransport;
    t.send('not json at all');
    t.send('{"type":6,"object":"lumanto","method":9999,"args":[],"id":1}');
    t.send('{"type":6,"object":"nobody","method":1,"args":[1],"id":2}');
    t.send('[1,2,3]');
    await new Promise((r) => setTimeout(r, 300));
  });
  // Raw invoke calls with argument text that is not JSON: find the slot by name.
  const reply = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const t = qt.webChannelTransport;
        const previous = t.onmessage;
        t.onmessage = (m) => {
          const data = JSON.parse(m.data);
          if (data.type === 10 && data.id === 'probe') {
            const meta = data.data.lumanto;
            const invoke = meta.methods.find((x) => x[0] === 'invoke')[1];
            t.onmessage = previous;
            t.send(JSON.stringify({ type: 6, object: 'lumanto', method: invoke, args: [424242, 'get_app_version', '{not json'], id: 'raw' }));
            resolve(true);
          } else if (previous) previous(m);
        };
        t.send(JSON.stringify({ type: 3, id: 'probe' }));
      }),
  );
  assert.equal(reply, true);
  assert.deepEqual(await program.invoke('main', 'get_app_version'), { ok: true, value: '1.0.0' });
  assert.equal(program.proc.exitCode, null);
});

test('many calls at once all answer', async () => {
  const page = await program.page('main');
  const values = await page.evaluate(() =>
    Promise.all(Array.from({ length: 500 }, () => window.__LUMANTO_HOST__.invoke('get_app_version'))),
  );
  assert.equal(values.length, 500);
  assert.ok(values.every((v) => v === '1.0.0'));
});

test('a large call and its large reply arrive whole; one over the bound and a lone surrogate get their texts', async () => {
  const page = await program.page('main');
  const got = await page.evaluate(async () => {
    const host = window.__LUMANTO_HOST__;
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    // Every other unit a surrogate, so that parts of the text and of the reply end inside pairs.
    const urls = Array.from({ length: 3000 }, (_, i) => `https://ejemplo.es/${i}/${'ñ😀'.repeat(40 + (i % 7))}`);
    const big = await settle(host.invoke('run_web_tool', { request: { slug: 'sitemap-generator', urls } }));
    const sameUrls = big.ok && JSON.stringify(big.value.urls) === JSON.stringify(urls);
    const over = await settle(host.invoke('run_web_tool', { request: { slug: 'sitemap-generator', input: 'x'.repeat(5 * 1024 * 1024) } }));
    const lone = await settle(host.invoke('save_settings', { settings: { name: 'a\ud800b' } }));
    return { sameUrls, xml: big.ok ? big.value.xml.length : big.error, over, lone };
  });
  assert.equal(got.sameUrls, true, `the list came back changed: ${got.xml}`);
  assert.ok(got.xml > 3000 * 80, `xml of ${got.xml} characters`);
  assert.deepEqual(got.over, { ok: false, error: 'La petición a run_web_tool supera el límite de 4 MB y no se ha leído.' });
  assert.deepEqual(got.lone, {
    ok: false,
    error: 'invalid args `settings` for command `save_settings`: el texto contiene un carácter UTF-16 sin pareja (sustituto suelto) y no es Unicode válido',
  });
  assert.deepEqual(await program.invoke('main', 'get_app_version'), { ok: true, value: '1.0.0' });
});
