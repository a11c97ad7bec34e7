// axe-core over the page as it is shown. The engine is evaluated through the
// DevTools protocol, which the page's content security policy doesn't govern.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { motionsEnded } from './mouse.mjs';

const require = createRequire(import.meta.url);
const source = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Serious and critical findings on the page, or inside the element `within` (a selector) when
 * given: [{ id, impact, help, targets }].
 */
export async function seriousFindings(page, within) {
  // Contrast is computed from what is painted: a screen still fading in reads as too pale on
  // a slow machine. Let every finite animation end first; spinners and the like run forever.
  await page.evaluate(`Promise.race([(${motionsEnded})(), new Promise((r) => setTimeout(r, 5000))])`);
  const loaded = await page.evaluate(() => typeof window.axe === 'object');
  if (!loaded) await page.evaluate(source);
  const results = await page.evaluate(async (selector) => {
    const r = await window.axe.run(selector ? document.querySelector(selector) : document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')) }));
  }, within);
  return results.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}
