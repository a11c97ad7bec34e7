// axe-core over the home page, every hub, every settings section and every
// PDF tool screen of the real program: no serious or critical finding, but
// for the few that the screens' own fixed colours cause (listed below).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../lib/program.mjs';
import { seriousFindings } from '../lib/axe.mjs';
import { settled } from '../lib/mouse.mjs';

let program;
let main;

// Findings that come from the fixed colours of the visual style; each names
// the rule and the elements it may touch.
const KNOWN = [
  // "Próximamente" badges (cards and the coming-soon panel): muted text on --surface-100.
  { id: 'color-contrast', targets: /status-badge/ },
  // The filter tabs' idle buttons: muted text on the --surface-100 track.
  { id: 'color-contrast', targets: /segmented__btn/ },
  // Component and key badges of the "missing" kind: muted text on --surface-100.
  { id: 'color-contrast', targets: /comp-badge/ },
  // The résumé's own placeholder texts ("Sin contenido", "Añade contacto en
  // Perfil"), light grey on the page as the document's style has them.
  { id: 'color-contrast', targets: /rb-doc-empty|rb-doc-contact-placeholder/ },
  // The commerce item shows its short name "Comercio IA" but carries the full
  // name "Kit de comercio con IA" as its label.
  { id: 'label-content-name-mismatch', targets: /aria-label="Kit de comercio con IA"|nav-item/ },
];

// A finding less the elements that the list above explains; null when none is left.
const unexplained = (f) => {
  const targets = f.targets.filter((t) => !KNOWN.some((k) => k.id === f.id && k.targets.test(t)));
  return targets.length ? { ...f, targets } : null;
};

before(async () => {
  program = await start({ name: 'ui-axe' });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await main.setViewport({ width: 1280, height: 800 });
});
after(async () => {
  await program?.stop();
});

// The router follows the history, so a scan needs no clicks to get around.
async function show(route, ready) {
  await main.evaluate((r) => {
    history.pushState(null, '', r);
    dispatchEvent(new PopStateEvent('popstate'));
  }, route);
  await main.waitForSelector(ready, { timeout: 15000 });
  await settled(main);
}

async function scan(routes) {
  const found = [];
  for (const [route, ready] of routes) {
    await show(route, ready);
    for (const f of await seriousFindings(main)) {
      const left = unexplained(f);
      if (left) found.push({ route, ...left });
    }
  }
  return found;
}

const pretty = (found) => found.map((f) => `${f.route}: ${f.id} (${f.impact}) ${f.help}: ${f.targets.join(', ')}`).join('\n');

test('the home page and every hub', async () => {
  const hubs = ['/pdf', '/music', '/images', '/video', '/text', '/web', '/security', '/micro', '/ai', '/commerce'];
  const found = await scan([['/', '.home-page'], ...hubs.map((h) => [h, `.hub-page[data-hub="${h}"] .tool-card`])]);
  assert.equal(pretty(found), '');
});

test('the résumé hub and studio', async () => {
  const doc = await main.evaluate(() =>
    window.__LUMANTO_HOST__.invoke('create_cv_document', { request: { title: 'Prueba — CV', template_slug: 'corporate-classic', content: {} } }),
  );
  const found = await scan([
    ['/curriculum', '.cv-hub-doc-row'],
    [`/curriculum/studio/${doc.id}`, '.cv-page .rb-doc'],
  ]);
  assert.equal(pretty(found), '');
});

test('every settings section', async () => {
  const sections = ['general', 'files', 'components', 'ai', 'feedback', 'downloads', 'app'];
  const found = await scan(sections.map((s) => [`/settings?section=${s}`, `.settings-content[data-section="${s}"]`]));
  assert.equal(pretty(found), '');
});

test('every PDF tool screen', async () => {
  await show('/pdf', '.hub-page[data-hub="/pdf"] .tool-card');
  const slugs = await main.$$eval('.hub-page[data-hub="/pdf"] .tool-card', (cards) => cards.map((c) => c.dataset.slug));
  assert.equal(slugs.length, 27);
  const found = [];
  for (const slug of slugs) {
    await show(`/pdf/${slug}`, '.page-enter > *');
    // A tool without its screen yet lands on its coming-soon panel, which is scanned too.
    await settled(main);
    const route = await main.evaluate(() => location.pathname);
    for (const f of await seriousFindings(main)) {
      const left = unexplained(f);
      if (left) found.push({ route, ...left });
    }
  }
  assert.equal(pretty(found), '');
});
