// Foundation figures of the real program: start-up to the splash page's
// first paint and to the bridge's first answer, the bridge round trip, and
// the host process's resident memory at idle. Prints the figures; not a test.
//
//   node bench/foundation.mjs [runs]      (after bash scripts/build.sh)
import { readFileSync } from 'node:fs';
import { start, startXvfb } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

const runs = Number(process.argv[2] || 5);
const calls = 10000;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// MiB of a /proc/<pid>/status field: VmRSS, RssAnon (the host's own heap
// and stacks), RssFile (mapped libraries, the web engine's above all).
const status = (pid, field) => {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]) / 1024;
};

const xvfb = await startXvfb();
const paint = [];
const ready = [];
const firstAnswer = [];
const perCall = [];
const rss = [];
const anon = [];
const file = [];
try {
  for (let i = 0; i < runs; i++) {
    const program = await start({ name: `bench-${i}`, display: xvfb.display, holdStartUp: true, env: { LUMANTO_LOG: 'info' } });
    try {
      const splash = await program.page('splash');
      const t = await splash.evaluate(async () => {
        const answer = await window.__LUMANTO_HOST__.invoke('get_app_version');
        const answeredAt = performance.timeOrigin + performance.now();
        const fp = await new Promise((resolve) => {
          const seen = () => performance.getEntriesByName('first-paint')[0] || performance.getEntriesByName('first-contentful-paint')[0];
          if (seen()) return resolve(seen());
          new PerformanceObserver(() => seen() && resolve(seen())).observe({ type: 'paint', buffered: true });
          setTimeout(() => resolve(seen() || null), 5000);
        });
        const mark = performance.getEntriesByName('lumanto-host-ready')[0];
        return {
          answer,
          answeredAt,
          paintAt: fp ? performance.timeOrigin + fp.startTime : null,
          readyAt: mark ? performance.timeOrigin + mark.startTime : null,
        };
      });
      if (t.answer !== '1.0.0') throw new Error(`get_app_version answered ${t.answer}`);
      if (t.paintAt === null) throw new Error('the splash page reported no first paint');
      paint.push(t.paintAt - program.startedAt);
      ready.push(t.readyAt - program.startedAt);
      firstAnswer.push(t.answeredAt - program.startedAt);

      const main = await program.page('main');
      const ms = await main.evaluate(async (n) => {
        const host = window.__LUMANTO_HOST__;
        for (let k = 0; k < 200; k++) await host.invoke('get_app_version');
        const each = new Float64Array(n);
        for (let k = 0; k < n; k++) {
          const t0 = performance.now();
          await host.invoke('get_app_version');
          each[k] = performance.now() - t0;
        }
        const total = each.reduce((a, b) => a + b, 0);
        each.sort();
        return { median: each[Math.floor(n / 2)], mean: total / n };
      }, calls);
      perCall.push(ms);

      // Idle: start-up done, splash closed, nothing asked for a while.
      await program.releaseStartUp();
      await main.waitForFunction(() => document.visibilityState === 'visible', { timeout: 20000 });
      await sleep(4000);
      rss.push(status(program.proc.pid, 'VmRSS'));
      anon.push(status(program.proc.pid, 'RssAnon'));
      file.push(status(program.proc.pid, 'RssFile'));
    } finally {
      await program.stop();
    }
  }
} finally {
  xvfb.stop();
}

const f = (x) => x.toFixed(1);
console.log(`runs: ${runs} (medians; each start with a fresh HOME, own Xvfb, times from exec)`);
console.log(`start-up, exec -> splash first paint:          ${f(median(paint))} ms   (target < 400)   [${paint.map(f).join(', ')}]`);
console.log(`start-up, exec -> bridge ready in the splash:  ${f(median(ready))} ms   [${ready.map(f).join(', ')}]`);
console.log(`start-up, exec -> first get_app_version seen:  ${f(median(firstAnswer))} ms   (asked once the runner is connected)`);
console.log(`bridge round trip, ${calls} sequential get_app_version calls, median per call: ${(median(perCall.map((c) => c.median)) * 1000).toFixed(0)} µs   (target < 500); mean ${(median(perCall.map((c) => c.mean)) * 1000).toFixed(0)} µs (the page's clock has 100 µs steps)`);
console.log(`host process resident memory at idle (VmRSS, host alone): ${f(median(rss))} MiB   (target < 60)   [${rss.map(f).join(', ')}]`);
console.log(`  of which anonymous (heap, stacks): ${f(median(anon))} MiB; file-backed (mapped libraries): ${f(median(file))} MiB`);
figure({ what: 'start-up, exec -> splash first paint', value: median(paint), unit: 'ms', target: '<400' });
figure({ what: `bridge round trip, median of ${calls} calls`, value: median(perCall.map((c) => c.median)) * 1000, unit: 'µs', target: '<500' });
figure({ what: 'host resident memory at idle (VmRSS)', value: median(rss), unit: 'MiB', target: '<60' });
