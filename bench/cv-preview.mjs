// The résumé studio's live preview in the real program: from a keystroke in
// "Nombre completo" to the next frame after the A4 preview shows it, beside
// the same keystroke into the title field (the same page update without a
// preview to rebuild) as the floor. Prints the figures; not a test.
//
//   node bench/cv-preview.mjs [keystrokes]      (after bash scripts/build.sh)
import { start, startXvfb } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

const KEYS = Number(process.argv[2] ?? 40);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const xvfb = await startXvfb();
const program = await start({ name: 'bench-cv-preview', display: xvfb.display });
try {
  const main = await program.page('main');
  await main.waitForFunction(() => !!document.querySelector('.home-page'), { timeout: 30000 });
  await main.setViewport({ width: 1280, height: 800 });
  await main.evaluate(() => {
    history.pushState({}, '', '/curriculum');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await main.waitForFunction(() => document.querySelectorAll('.cv-hub-tpl-card').length === 50, { timeout: 15000 });
  await main.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Crear CV').click());
  await main.waitForSelector('.cv-page .rb-doc h1', { timeout: 15000 });
  await sleep(1500);

  // Each keystroke: keydown (capture) to the first animation frame after the
  // watched part of the page changed.
  const timeKeys = async (field, watch) => {
    await main.evaluate(
      (fieldSel, watchSel) => {
        window.__cvTimes = [];
        let t0 = 0;
        document.addEventListener('keydown', () => (t0 = performance.now()), true);
        const target = document.querySelector(watchSel);
        new MutationObserver(() => {
          const start = t0;
          if (!start) return;
          t0 = 0;
          requestAnimationFrame(() => window.__cvTimes.push(performance.now() - start));
        }).observe(target, { subtree: true, childList: true, characterData: true, attributes: true });
        document.querySelector(fieldSel).focus();
      },
      field,
      watch,
    );
    for (let i = 0; i < KEYS; i++) {
      await main.keyboard.type(String.fromCharCode(97 + (i % 26)));
      await sleep(120);
    }
    return median(await main.evaluate(() => window.__cvTimes));
  };
  const preview = await timeKeys('.cv-panel input.input', '.cv-page');
  const floor = await timeKeys('.cv-title-input', '.cv-status, .cv-title-input');
  console.log(`preview after a keystroke: ${preview.toFixed(1)} ms (a keystroke into the title ${floor.toFixed(1)} ms)`);
  figure({ what: 'studio preview rebuilt after a keystroke', value: preview, unit: 'ms', target: '<=16', peer: 'a keystroke into the title field', peerValue: floor, floor: true });
} finally {
  await program.stop();
  xvfb.stop();
}
