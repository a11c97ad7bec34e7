// Route change between two hubs in the real program: the time from the click
// on a sidebar item until the next frame after the other hub has rendered.
// Each change starts once the previous screen's entry animations are over, as
// when a user moves between hubs. Runs once as is and once with reduced motion.
// Usage: node bench/ui-route-change.mjs  (needs build/lumanto-desktop and e2e/node_modules)
import os from 'node:os';
import { start } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

const RUNS = 50;

async function measure(main) {
  return main.evaluate(async (runs) => {
    const nav = (label) => [...document.querySelectorAll('.sidebar .nav-item')].find((b) => b.getAttribute('aria-label') === label);
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const until = async (sel) => {
      while (!document.querySelector(sel)) await new Promise((r) => setTimeout(r, 0));
    };
    const settled = () =>
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.effect?.getTiming().iterations !== Infinity)
          .map((a) => a.finished.catch(() => {})),
      );
    const hubs = [['PDF', '/pdf'], ['Imágenes', '/images']];
    const out = [];
    const floor = [];
    for (let i = 0; i < runs + 2; i++) {
      const [label, route] = hubs[i % 2];
      await settled();
      await frame();
      // The floor: the next frame with nothing to draw, under the same load.
      const f0 = performance.now();
      await frame();
      if (i >= 2) floor.push(performance.now() - f0);
      const t0 = performance.now();
      nav(label).click();
      // Kept hubs stay in the page, put away: wait for the one shown.
      await until(`.kept-hub:not([inert]) .hub-page[data-hub="${route}"]`);
      await frame();
      if (i >= 2) out.push(performance.now() - t0); // the first two warm up
    }
    return { out, floor };
  }, RUNS);
}

const summary = (times) => {
  const s = [...times].sort((a, b) => a - b);
  const median = (s[Math.floor((s.length - 1) / 2)] + s[Math.ceil((s.length - 1) / 2)]) / 2;
  return { median, text: `median ${median.toFixed(1)} ms, min ${s[0].toFixed(1)} ms, max ${s.at(-1).toFixed(1)} ms` };
};

const program = await start({ name: 'bench-route-change' });
try {
  const main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 20000 });
  console.log(`load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} CPUs`);
  const first = await measure(main);
  const plain = summary(first.out);
  const floor = summary(first.floor);
  console.log(`route change /pdf <-> /images, ${RUNS} runs: ${plain.text}`);
  console.log(`floor, the next frame with nothing to draw: ${floor.text}`);
  await main.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  const reduced = summary((await measure(main)).out);
  console.log(`same with reduced motion: ${reduced.text}`);
  console.log(plain.median < 30 ? 'within the 30 ms budget' : 'OVER the 30 ms budget');
  figure({ what: `route change /pdf <-> /images, median of ${RUNS}`, value: plain.median, unit: 'ms', target: '<30' });
  figure({ what: 'the next frame with nothing to draw (floor)', value: floor.median, unit: 'ms' });
  figure({ what: 'the same with reduced motion', value: reduced.median, unit: 'ms' });
} finally {
  await program.stop();
}
