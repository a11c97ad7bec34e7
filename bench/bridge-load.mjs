// The bridge under one large call, in the real program: get_app_version sent
// every few milliseconds from the page while a large run_web_tool call is on
// its way and answered, beside the same calls with nothing else going on.
// Cases: a sitemap list just under the request bound (read and answered), and
// a 50 MB list (refused unread). Each figure is the slowest get_app_version
// round trip while the large call was under way, beside the median alone.
// Prints the figures; not a test.
//
//   node bench/bridge-load.mjs      (after bash scripts/build.sh)
import { start, startXvfb } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

const f = (x) => x.toFixed(1);

async function probe(main, bytes) {
  return main.evaluate(async (size) => {
    const host = window.__LUMANTO_HOST__;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const median = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    };
    const once = async () => {
      const t0 = performance.now();
      await host.invoke('get_app_version', {});
      return performance.now() - t0;
    };
    for (let i = 0; i < 20; i++) await once();
    const alone = [];
    for (let i = 0; i < 40; i++) {
      alone.push(await once());
      await sleep(2);
    }
    // Lines of about 70 bytes, as a site's addresses are.
    const line = "https://ejemplo.es/catalogo/productos/articulos-de-temporada/articulo-con-un-nombre-bastante-largo-";
    const lines = [];
    let total = 0;
    for (let i = 0; total < size; i++) {
      const l = `${line}${i}`;
      lines.push(l);
      total += l.length + 1;
    }
    const input = lines.join('\n').slice(0, size);
    // The page's own long tasks (its encoding of the call and reading of the
    // reply): no round trip can be faster than the page lets it be.
    const tasks = [];
    const watch = new PerformanceObserver((list) => list.getEntries().forEach((e) => tasks.push(e.duration)));
    watch.observe({ entryTypes: ['longtask'] });
    const beside = [];
    let done = false;
    let answer = '';
    const t0 = performance.now();
    host.invoke('run_web_tool', { request: { slug: 'sitemap-generator', input, options: { mode: 'list' } } })
      .then((r) => { answer = `answered, ${r.urls.length} URLs`; }, (e) => { answer = `refused: ${String(e)}`; })
      .finally(() => { done = true; });
    const sent = [];
    while (!done) {
      sent.push(once().then((ms) => beside.push(ms)));
      await sleep(3);
    }
    const whole = performance.now() - t0;
    await Promise.all(sent);
    await sleep(50);
    watch.disconnect();
    return { page: Math.max(0, ...tasks), alone: median(alone), slowest: Math.max(...beside), median: median(beside), count: beside.length, whole, answer };
  }, bytes);
}

const xvfb = await startXvfb();
try {
  const program = await start({ name: 'bench-bridge', display: xvfb.display });
  try {
    const main = await program.page('main');
    await main.waitForSelector('.app-shell', { timeout: 30000 });
    for (const [name, bytes] of [['a 3.9 MB sitemap list', 3_900_000], ['a 50 MB sitemap list', 50_000_000]]) {
      const r = await probe(main, bytes);
      console.log(`${name} (${r.answer}, ${f(r.whole)} ms): get_app_version ${r.count} times beside it, slowest ${f(r.slowest)} ms, ` +
        `median ${f(r.median)} ms; alone ${f(r.alone)} ms (slowest/alone ${(r.slowest / r.alone).toFixed(2)}); ` +
        `the page's own longest task ${f(r.page)} ms, so the host's share of the slowest is ${f(Math.max(0, r.slowest - r.page))} ms`);
      figure({ what: `get_app_version beside ${name}, slowest`, value: r.slowest, unit: 'ms', target: '<=floor+5',
        peer: "alone (median) + the page's own longest task", peerValue: r.alone + r.page, floor: true });
    }
  } finally {
    await program.stop();
  }
} finally {
  xvfb.stop();
}
