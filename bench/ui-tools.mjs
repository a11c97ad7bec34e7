// Figures of the tools that run in the page, in the real program. Prints the
// figures; not a test.
//
// 1. The hash generator over 10 MB of text, from the press of "Calcular hash"
//    to the digest on the screen: SHA-256 beside sha256sum and the page's MD5
//    beside md5sum, each over the same bytes in a file (process start
//    included); the floor is the web view's own reading of the field, UTF-8
//    encoding and digest of the same text, with the page's part taken away.
//    The page's MD5 is also set beside spark-md5 hashing the same text in the
//    same web view (its reading of the field and encoding included, no screen
//    update), the library the page would take instead of its own.
// 2. The QR reader on a 1024-pixel PNG made by the QR generator, from the
//    file's choice to the text on the screen; the floor is the image's
//    decoding and canvas read alone in the same page.
//
//   node bench/ui-tools.mjs [runs]      (after bash scripts/build.sh)
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { start, startXvfb } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

const RUNS = Number(process.argv[2] ?? 7);
const BYTES = 10_000_000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f = (x) => x.toFixed(1);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// 10 MB of ASCII text; the last character changes between runs, so each press shows a new digest.
const textOf = (run) => {
  const line = 'Lumanto Desktop calcula el hash en la página, sin enviar nada al programa. ';
  const body = line.repeat(Math.ceil(BYTES / line.length)).slice(0, BYTES - 1);
  return body + String.fromCharCode(65 + (run % 26));
};

async function timeCommand(command, file) {
  const runs = [];
  for (let r = 0; r < RUNS; r++) {
    const t0 = process.hrtime.bigint();
    const child = spawn(command, [file], { stdio: 'ignore' });
    const [code] = await once(child, 'exit');
    if (code !== 0) throw new Error(`${command} exited ${code}`);
    runs.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(runs);
}

const xvfb = await startXvfb();
const program = await start({ name: 'bench-ui-tools', display: xvfb.display, env: { LUMANTO_LOG: 'info' } });
const scratch = mkdtempSync(path.join(os.tmpdir(), 'lumanto-bench-ui-tools-'));
try {
  const main = await program.page('main');
  await main.waitForFunction(() => !!document.querySelector('.home-page'), { timeout: 30000 });
  await sleep(5000);
  const goTo = async (route, ready) => {
    await main.evaluate((to) => {
      history.pushState({}, '', to);
      dispatchEvent(new PopStateEvent('popstate'));
    }, route);
    await main.waitForSelector(ready, { timeout: 15000 });
    await sleep(1500); // entry animations over
  };

  // 1. Hashes.
  await goTo('/security/hash-generator', '.security-tool__panel textarea');
  const heap = await main.createCDPSession();
  const pressHash = async (algorithm, run) => {
    const text = textOf(run);
    const expected = createHash(algorithm).update(text).digest('hex');
    // The algorithm first (a switch hashes the shown text again under it),
    // then the text as a paste would put it: one input event on the field.
    await main.evaluate(
      (t, algo) => {
        const select = document.querySelector('.security-tool__panel select');
        if (select.value !== algo) {
          Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, algo);
          select.dispatchEvent(new Event('change', { bubbles: true }));
        }
        const area = document.querySelector('.security-tool__panel textarea');
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, t);
        area.dispatchEvent(new Event('input', { bubbles: true }));
      },
      text,
      algorithm,
    );
    // The field lays its new text out once, and the engine collects what
    // setting it left behind, before the press (as it would in the seconds a
    // person takes between pasting and pressing).
    await main.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(document.body.offsetHeight)))));
    await heap.send('HeapProfiler.collectGarbage');
    await sleep(300);
    return main.evaluate(
      (want) =>
        new Promise((resolve) => {
          const panel = document.querySelector('.security-tool__panel');
          const button = [...panel.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Calcular hash');
          let t0 = 0;
          const seen = () => {
            if (panel.querySelector('.security-result pre')?.textContent === want) {
              observer.disconnect();
              resolve(performance.now() - t0);
            }
          };
          const observer = new MutationObserver(seen);
          observer.observe(panel, { childList: true, subtree: true, characterData: true });
          t0 = performance.now();
          button.click();
        }),
      expected,
    );
  };
  const pageHash = {};
  for (const algorithm of ['sha256', 'md5']) {
    await pressHash(algorithm, 99); // warm
    const runs = [];
    for (let r = 0; r < RUNS; r++) runs.push(await pressHash(algorithm, r));
    pageHash[algorithm] = median(runs);
  }
  // The web view's own work without the page: reading the same text out of
  // the field, its UTF-8 encoding (the faster of its two encoders) and its
  // digest; and the digest alone.
  const digestFloor = await main.evaluate(async (n) => {
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const area = document.querySelector('.security-tool__panel textarea');
    const encoded = [];
    const alone = [];
    for (let r = 0; r < n; r++) {
      const t0 = performance.now();
      const t = area.value;
      const buffer = new Uint8Array(t.length * 3);
      const { written } = new TextEncoder().encodeInto(t, buffer);
      const t1 = performance.now();
      await crypto.subtle.digest('SHA-256', buffer.subarray(0, written));
      const t2 = performance.now();
      encoded.push(t2 - t0);
      alone.push(t2 - t1);
    }
    return { withEncoding: median(encoded), digest: median(alone) };
  }, RUNS);
  // spark-md5 in the same page, on the same text.
  const sparkSource = readFileSync(createRequire(import.meta.url).resolve('../e2e/node_modules/spark-md5/spark-md5.min.js'), 'utf8');
  // Evaluated through the debugging protocol, which the page's policy on scripts leaves alone.
  await main.evaluate(`${sparkSource}\n;undefined`);
  const spark = await main.evaluate((n, expected) => {
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const { SparkMD5 } = window;
    const area = document.querySelector('.security-tool__panel textarea');
    const each = [];
    for (let r = 0; r <= n; r++) {
      const t0 = performance.now();
      const t = area.value;
      const buffer = new Uint8Array(t.length * 3);
      const { written } = new TextEncoder().encodeInto(t, buffer);
      const digest = SparkMD5.ArrayBuffer.hash(buffer.buffer.slice(0, written));
      const ms = performance.now() - t0;
      if (digest !== expected) throw new Error(`spark-md5 gave ${digest}, not ${expected}`);
      if (r > 0) each.push(ms);  // the first run warms
    }
    return median(each);
  }, RUNS, createHash('md5').update(textOf(RUNS - 1)).digest('hex'));
  const file = path.join(scratch, 'text.txt');
  writeFileSync(file, textOf(0));
  const sha256sum = await timeCommand('sha256sum', file);
  const md5sum = await timeCommand('md5sum', file);

  // 2. QR decode of a 1024-pixel code made by the generator.
  await goTo('/security/qr-generator', '.security-tool__panel textarea');
  const pngUrl = await main.evaluate(async () => {
    const panel = document.querySelector('.security-tool__panel');
    const size = panel.querySelector('input[inputmode="numeric"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(size, '1024');
    size.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 100));
    [...panel.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Generar QR').click();
    for (let i = 0; i < 200 && !panel.querySelector('.security-qr-preview img'); i++) await new Promise((r) => setTimeout(r, 20));
    return panel.querySelector('.security-qr-preview img').src;
  });
  const png = path.join(scratch, 'codigo-qr.png');
  writeFileSync(png, Buffer.from(pngUrl.split(',')[1], 'base64'));
  const side = Buffer.from(pngUrl.split(',')[1], 'base64').readUInt32BE(16);
  await goTo('/security/qr-reader', '.dropzone');
  const input = await main.$('.dropzone input[type="file"]');
  const readOnce = async () => {
    const timing = main.evaluate(
      () =>
        new Promise((resolve) => {
          const panel = document.querySelector('.security-tool__panel');
          let t0 = 0;
          let cleared = false;
          const observer = new MutationObserver(() => {
            const shown = panel.querySelector('.security-result pre');
            if (!shown) cleared = true;
            else if (cleared && t0) {
              observer.disconnect();
              resolve({ ms: performance.now() - t0, text: shown.textContent, error: panel.parentElement.querySelector('.alert--error')?.textContent ?? '' });
            }
          });
          observer.observe(panel, { childList: true, subtree: true, characterData: true });
          if (!panel.querySelector('.security-result pre')) cleared = true;
          panel.querySelector('input[type="file"]').addEventListener('change', () => (t0 = performance.now()), { once: true, capture: true });
        }),
    );
    await heap.send('HeapProfiler.collectGarbage');
    await sleep(50);
    await input.uploadFile(png);
    return timing;
  };
  const first = await readOnce();
  if (first.text !== 'https://lumanto.app') throw new Error(`the reader read ${JSON.stringify(first)}`);
  const qrRuns = [];
  for (let r = 0; r < RUNS; r++) qrRuns.push((await readOnce()).ms);
  const qrFloor = await main.evaluate(async (url, n) => {
    const each = [];
    for (let r = 0; r < n; r++) {
      const t0 = performance.now();
      const img = new Image();
      await new Promise((res, rej) => {
        img.onload = res;
        img.onerror = rej;
        img.src = url;
      });
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(img, 0, 0);
      ctx.getImageData(0, 0, canvas.width, canvas.height);
      each.push(performance.now() - t0);
    }
    each.sort((a, b) => a - b);
    return each[Math.floor(n / 2)];
  }, pngUrl, RUNS);

  console.log(`hash of ${BYTES / 1e6} MB of text in the page, "Calcular hash" to the digest on the screen (median of ${RUNS}):`);
  console.log(`  SHA-256 ${f(pageHash.sha256)} ms; sha256sum on the same bytes ${f(sha256sum)} ms; ratio ${(pageHash.sha256 / sha256sum).toFixed(2)} (target <= 1.5)`);
  console.log(`    floor: the web view's own reading of the field, UTF-8 encoding and SHA-256 of the same text, without the page, ${f(digestFloor.withEncoding)} ms (the digest alone ${f(digestFloor.digest)} ms); page / floor ${(pageHash.sha256 / digestFloor.withEncoding).toFixed(2)}`);
  console.log(`  MD5 (the page's own) ${f(pageHash.md5)} ms; md5sum on the same bytes ${f(md5sum)} ms; ratio ${(pageHash.md5 / md5sum).toFixed(2)} (target <= 4)`);
  console.log(`    peer: spark-md5 on the same text in the same page (reading and encoding included, no screen update) ${f(spark)} ms; page / spark-md5 ${(pageHash.md5 / spark).toFixed(2)}`);
  console.log(`QR decode of a ${side}-pixel PNG from the generator, choice of the file to the text on the screen: median ${f(median(qrRuns))} ms [${qrRuns.map(f).join(', ')}] (target < 150)`);
  console.log(`  floor: decoding the image and reading its pixels from a canvas alone ${f(qrFloor)} ms`);
  figure({ what: `SHA-256 of ${BYTES / 1e6} MB of text in the page`, value: pageHash.sha256, unit: 'ms', target: '<=1.5x', peer: 'sha256sum', peerValue: sha256sum });
  figure({ what: `MD5 of ${BYTES / 1e6} MB of text in the page`, value: pageHash.md5, unit: 'ms', target: '<=4x', peer: 'md5sum', peerValue: md5sum });
  figure({ what: `MD5 of ${BYTES / 1e6} MB of text in the page beside spark-md5`, value: pageHash.md5, unit: 'ms', target: '<1x', peer: 'spark-md5 in the page', peerValue: spark });
  figure({ what: `QR decode of a ${side}-pixel code`, value: median(qrRuns), unit: 'ms', target: '<150', peer: 'image decoding and canvas read', peerValue: qrFloor, floor: true });
} finally {
  await program.stop();
  xvfb.stop();
  rmSync(scratch, { recursive: true, force: true });
}
