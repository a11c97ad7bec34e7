// The interface as the program's own engine draws it, read from the pixels
// of the window: the résumé hub's template cards, the "Moderno" résumé's
// coloured sidebar and its readable contact line, the studio's buttons and
// panel at narrow widths, and the side menu's labels.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, makeHome } from '../lib/program.mjs';
import { mouseClick, rectOf, settled, wheelUntilVisible } from '../lib/mouse.mjs';
import { clickAt, typeInto } from '../lib/person.mjs';

let program;
let main;

before(async () => {
  program = await start({ name: 'ui-look', home: makeHome() });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await main.setViewport({ width: 1280, height: 800 });
  await settled(main);
});
after(async () => {
  await program?.stop();
});

/** The colours of the window at these points (viewport coordinates), as [r, g, b]. */
async function pixelsAt(points) {
  const shot = await main.screenshot({ encoding: 'base64' });
  return main.evaluate(
    async (data, pts) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const scale = img.naturalWidth / window.innerWidth;
      return pts.map(([x, y]) => [...ctx.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3)]);
    },
    shot,
    points,
  );
}

/** Waits until the element's rectangle has stayed the same for ten frames in a row. */
async function steadyRect(selector) {
  await main.waitForFunction(
    (s) =>
      new Promise((resolve) => {
        let last = '';
        let same = 0;
        const look = (frames) => {
          const r = document.querySelector(s)?.getBoundingClientRect();
          const now = r ? [r.left, r.top, r.width, r.height].join() : '';
          same = now && now === last ? same + 1 : 0;
          last = now;
          if (same >= 10) resolve(true);
          else if (frames > 0) requestAnimationFrame(() => look(frames - 1));
          else resolve(false);
        };
        look(60);
      }),
    { timeout: 15000, polling: 100 },
    selector,
  );
}

const hexRgb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const distance = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));
const grid = (r, n = 6) => {
  const pts = [];
  for (let i = 1; i < n; i++) for (let j = 1; j < n; j++) pts.push([r.left + ((r.right - r.left) * i) / n, r.top + ((r.bottom - r.top) * j) / n]);
  return pts;
};

async function openNav(label) {
  const nav = await main.evaluate((l) => {
    const b = [...document.querySelectorAll('.sidebar .nav-item')].find((x) => x.getAttribute('aria-label') === l);
    if (!b) return null;
    const q = b.getBoundingClientRect();
    return { x: q.left + q.width / 2, y: q.top + q.height / 2 };
  }, label);
  assert.ok(nav, `no navigation item "${label}"`);
  await main.mouse.click(nav.x, nav.y);
}

test('the hub shows 50 template cards, each a miniature page with a band in its template colour', async () => {
  await openNav('CV');
  await main.waitForFunction(() => location.pathname === '/curriculum', { timeout: 15000 });
  await main.waitForFunction(() => document.querySelectorAll('.cv-hub-tpl-card').length === 50, { timeout: 15000 });
  await settled(main);
  const cards = await main.$$eval('.cv-hub-tpl-card', (all) =>
    all.map((card) => {
      const band = card.querySelector('.cv-hub-tpl__band');
      const b = band?.getBoundingClientRect();
      return {
        name: card.querySelector('strong')?.textContent,
        width: card.getBoundingClientRect().width,
        band: b && { width: b.width, height: b.height, left: b.left, right: b.right, top: b.top, bottom: b.bottom },
        colour: band && getComputedStyle(band).backgroundColor,
        lines: card.querySelectorAll('.cv-hub-tpl__lines i').length,
      };
    }),
  );
  for (const c of cards) {
    assert.ok(c.width > 100, `the card "${c.name}" is ${c.width} px wide`);
    assert.ok(c.band && c.band.width > 10 && c.band.height > 10, `the card "${c.name}" has no band: ${JSON.stringify(c.band)}`);
    assert.notEqual(c.colour, 'rgba(0, 0, 0, 0)', `the band of "${c.name}" has no colour`);
    assert.equal(c.lines, 4, `the card "${c.name}" draws ${c.lines} lines`);
  }

  // What the window shows: the band's pixels in the template colour.
  await wheelUntilVisible(main, '.cv-hub-tpl-card');
  const seen = await main.evaluate(() =>
    [...document.querySelectorAll('.cv-hub-tpl-card')]
      .map((card) => ({ band: card.querySelector('.cv-hub-tpl__band').getBoundingClientRect(), colour: getComputedStyle(card.querySelector('.cv-hub-tpl__band')).backgroundColor }))
      .filter(({ band }) => band.top >= 0 && band.bottom <= innerHeight && band.width > 0)
      .map(({ band, colour }) => ({ x: band.left + band.width / 2, y: band.top + band.height / 2, colour: colour.match(/\d+/g).slice(0, 3).map(Number) })),
  );
  assert.ok(seen.length >= 3, `only ${seen.length} template cards lie in the window`);
  const pixels = await pixelsAt(seen.map((s) => [s.x, s.y]));
  seen.forEach((s, i) => assert.ok(distance(pixels[i], s.colour) <= 8, `the band at ${s.x},${s.y} shows ${pixels[i]}, not ${s.colour}`));
});

test('the "Moderno" résumé draws its sidebar in its colour with a readable contact line, and the PDF button lies inside a 1280 px window', async () => {
  const moderno = await main.waitForFunction(
    () => [...document.querySelectorAll('.cv-hub-tpl-card')].find((c) => c.querySelector('strong')?.textContent === 'Moderno'),
    { timeout: 15000 },
  );
  await clickAt(main, moderno.asElement());
  await main.waitForFunction(() => location.pathname.startsWith('/curriculum/studio/'), { timeout: 15000 });
  await main.waitForSelector('.cv-page .rb-doc--sidebar .rb-doc-sidebar .rb-doc-contact', { timeout: 15000 });
  await settled(main);
  // The studio fits its zoom to the window once the résumé has loaded: the page is read at that zoom.
  await steadyRect('.cv-page .rb-doc-sidebar');

  const side = await rectOf(main, '.cv-page .rb-doc-sidebar');
  const name = await rectOf(main, '.cv-page .rb-doc-sidebar h1');
  const contact = await rectOf(main, '.cv-page .rb-doc-sidebar .rb-doc-contact');
  // The sidebar below its contact block holds no text: every point there is the template's colour.
  const below = { left: side.left + 4, right: side.right - 4, top: contact.bottom + 8, bottom: Math.min(side.bottom, 800) - 4 };
  assert.ok(below.bottom - below.top > 40, `no empty sidebar below the contact line: ${JSON.stringify({ side, contact })}`);
  const accent = hexRgb('#4f46e5');
  const band = await pixelsAt(grid(below));
  for (const p of band) assert.ok(distance(p, accent) <= 24, `a sidebar pixel is ${p}, not near the template colour ${accent}`);

  // Text and what lies behind it differ: the contact line shows light text on the band.
  const line = await pixelsAt(grid(contact, 12));
  const spread = Math.max(...[0, 1, 2].map((c) => Math.max(...line.map((p) => p[c])) - Math.min(...line.map((p) => p[c]))));
  assert.ok(spread > 60, `the contact line is not readable: its pixels differ by at most ${spread}`);
  assert.ok(line.some((p) => distance(p, accent) <= 24), 'no band colour behind the contact line');
  assert.ok(name.bottom <= contact.top, 'the name and the contact line overlap');

  const pdf = await rectOf(main, '.cv-topbar .btn-primary', 'PDF');
  assert.ok(pdf, 'no PDF button');
  const view = await main.evaluate(() => ({ w: innerWidth, h: innerHeight }));
  assert.ok(pdf.left >= 0 && pdf.right <= view.w && pdf.top >= 0 && pdf.bottom <= view.h, `the PDF button lies outside the ${view.w} px window: ${JSON.stringify(pdf)}`);
});

test('at 760 px the studio opens its panel from the rail and the panel takes typing; narrower than 1250 px the menus show their labels whole', async () => {
  await main.setViewport({ width: 760, height: 800 });
  try {
    await settled(main);
    await main.waitForFunction(() => getComputedStyle(document.querySelector('.cv-panel')).display === 'none', { timeout: 10000 });
    await mouseClick(main, '.cv-rail__btn', 'Perfil');
    await main.waitForSelector('.cv-panel.is-mobile-open', { visible: true, timeout: 10000 });
    const panel = await rectOf(main, '.cv-panel');
    assert.ok(panel.right - panel.left > 300 && panel.left >= 0 && panel.right <= 760, `the panel does not fit the window: ${JSON.stringify(panel)}`);
    await typeInto(main, 'Nombre completo', 'Ana Ruiz');
    await main.waitForFunction(() => document.querySelector('.cv-page h1')?.textContent === 'Ana Ruiz', { timeout: 5000 });
    const pdf = await rectOf(main, '.cv-topbar .btn-primary', 'PDF');
    assert.ok(pdf.right <= 760 && pdf.left >= 0, `the PDF button lies outside the 760 px window: ${JSON.stringify(pdf)}`);
    await mouseClick(main, '.cv-panel__close', 'Cerrar');
    await main.waitForFunction(() => getComputedStyle(document.querySelector('.cv-panel')).display === 'none', { timeout: 10000 });

    // The studio's section rail and the side menu: no label wider than its box.
    for (const width of [1280, 1249, 1024, 999, 900, 800]) {
      await main.setViewport({ width, height: 800 });
      await settled(main);
      const labels = await main.$$eval('.sidebar .nav-item__label, .cv-rail__btn', (all) =>
        all.map((l) => ({ text: l.textContent, cut: l.scrollWidth > l.clientWidth + 1 || l.scrollHeight > l.clientHeight + 1 })),
      );
      assert.ok(labels.length >= 8, `the menus at ${width} px show ${labels.length} labels`);
      assert.deepEqual(labels.filter((l) => l.cut).map((l) => l.text), [], `labels cut at ${width} px`);
      // Each word of a rail label stands on one line: no "Certificacio/nes".
      const broken = await main.$$eval('.cv-rail__btn', (all) =>
        all.flatMap((button) => {
          const nodes = [];
          const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
          for (let n = walker.nextNode(), at = 0; n; at += n.data.length, n = walker.nextNode()) nodes.push([n, at]);
          const point = (offset, start) => {
            const hit = nodes.find(([n, at]) => (start ? offset < at + n.data.length : offset <= at + n.data.length));
            return [hit[0], offset - hit[1]];
          };
          return [...button.textContent.matchAll(/\S+/g)]
            .filter((word) => {
              const range = document.createRange();
              range.setStart(...point(word.index, true));
              range.setEnd(...point(word.index + word[0].length, false));
              return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size > 1;
            })
            .map((word) => word[0]);
        }),
      );
      assert.deepEqual(broken, [], `rail words broken across lines at ${width} px`);
      if (width === 1024) await program.screenshot('main', 'ui-look-studio-1024');
    }
  } finally {
    await main.setViewport({ width: 1280, height: 800 });
  }
});
