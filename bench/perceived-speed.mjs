// Perceived speed of the real program, each figure side by side with its
// floor in the same run:
//  - the splash window's first frame that shows its look (background and
//    logo), timed from outside on the X server from the exec, next to the
//    first frame of a bare Qt WebEngine window loading one blank app-scheme
//    page;
//  - the first visit of the PDF hub: from the real click on its sidebar item
//    to the page's frame with its cards, to the first card starting to show
//    in the page, and to the first card's title showing on the X server (its
//    pixels, after the engine has rastered and drawn the frame), next to the
//    same title when the hub's finished markup is put in place by plain DOM
//    at the press, in a fresh program's window (the engine's own cost of
//    drawing that screen, without the program building it);
//  - the idle memory of the whole process tree (host and every engine
//    process, the sum of Pss) on the home page, next to the bare window's at
//    the splash's size and at the main window's size.
// Prints the figures; not a test.
//
//   node bench/perceived-speed.mjs [runs]   (after scripts/build.sh and the
//   helpers: cmake -S bench/perceived -B build/bench-perceived && cmake --build build/bench-perceived)
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { binary, makeHome, programEnv, repoRoot, start, startXvfb } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

const runs = Number(process.argv[2] || 5);
const helpers = path.join(repoRoot, 'build', 'bench-perceived');
const probe = path.join(helpers, 'first_frame');
const bare = path.join(helpers, 'bare_webview');
const inkProbe = path.join(helpers, 'region_ink');
for (const f of [binary, probe, bare, inkProbe]) if (!existsSync(f)) throw new Error(`${f} is missing: build it first`);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f1 = (x) => x.toFixed(1);
// Idle means after the engine has handed back what start-up used: a page that
// has settled gives back 20-30 MB some 6-8 s later.
const idleAfterMs = 12000;

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    const p = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', () => {});
    p.on('error', reject);
    // 'close', not 'exit': the output may still be in the pipe when the process ends.
    p.on('close', () => resolve(out));
  });
}

async function firstFrame(display, how, command, env) {
  const out = await run(probe, ['620', '400', ...how, '--timeout', '20000', '--', ...command], { ...env, DISPLAY: display });
  const m = /first-frame-ms (\d+)/.exec(out);
  if (!m) throw new Error(`no first frame: ${out}`);
  return Number(m[1]);
}

// The process tree under `root`, the sum of each process's Pss in MiB.
function treePss(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) for (const [pid, ppid] of parent) if (ppid === tree[i]) tree.push(pid);
  let total = 0;
  const each = [];
  for (const pid of tree) {
    try {
      const kb = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      total += kb;
      each.push(kb / 1024);
    } catch {
      // gone meanwhile
    }
  }
  return { total: total / 1024, each: each.sort((a, b) => b - a) };
}

async function bareIdle(display, env, [width, height] = [620, 400]) {
  const p = spawn(bare, [String(width), String(height)], { env: { ...env, DISPLAY: display }, detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('the bare window never loaded')), 20000);
      p.stdout.on('data', (d) => {
        out += d;
        if (out.includes('loaded')) {
          clearTimeout(timer);
          resolve();
        }
      });
    });
    await sleep(idleAfterMs);
    return treePss(p.pid);
  } finally {
    try { process.kill(-p.pid, 'SIGKILL'); } catch { /* gone */ }
  }
}

// The first visit of the PDF hub, from the real click to the frames. A
// frame's time is when its paint is done (a message posted from its
// animation-frame callback runs after it): the callback's own timestamp is
// the frame's start, which can lie before a long task that built the page.
async function firstHubVisit(main) {
  const item = await main.evaluate(() => {
    const b = [...document.querySelectorAll('.sidebar .nav-item')].find((x) => x.getAttribute('aria-label') === 'PDF');
    const r = b.getBoundingClientRect();
    window.__hubVisit = watch();
    function watch() {
      return new Promise((resolve) => {
        addEventListener('pointerdown', (e) => {
          const t0 = e.timeStamp;
          let cardsAt = null;
          const painted = (then) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => then(performance.now());
            channel.port2.postMessage(0);
          };
          const tick = () => {
            const cards = document.querySelectorAll('.hub-page[data-hub="/pdf"] .tool-card');
            const showing = cards.length > 0 && Number(getComputedStyle(cards[0]).opacity) > 0.05;
            const first = cards.length > 0 && cardsAt === null;
            if (first || showing) {
              painted((at) => {
                if (first) cardsAt = at;
                if (showing) resolve({ cards: cardsAt - t0, shown: at - t0 });
                else requestAnimationFrame(tick);
              });
              return;
            }
            requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        }, { once: true, capture: true });
      });
    }
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  const onScreen = await titleOnScreen(main, () => main.mouse.click(item.x, item.y));
  const visit = await main.evaluate(() => window.__hubVisit);
  return { ...visit, onScreen };
}

// The first card's title on the screen, from outside: its ink counted in
// every change of the region from the click on.
async function titleOnScreen(main, click) {
  const watch = spawn(inkProbe, [titleRect.x, titleRect.y, titleRect.w, titleRect.h, 1500].map(String), {
    env: { ...process.env, DISPLAY: main.__display },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  watch.stdout.on('data', (d) => { out += d; });
  const watched = new Promise((resolve) => watch.on('close', resolve));
  while (!out.includes('ready')) await sleep(5);
  const t0 = process.hrtime.bigint();
  await click();
  await watched;
  const changes = out.trim().split('\n').slice(1).map((l) => {
    const [t, ink] = l.split(' ');
    return { ms: Number(BigInt(t) - t0) / 1e6, ink: Number(ink) };
  });
  const finalInk = changes[changes.length - 1].ink;
  const inked = changes.find((c) => c.ms > 0 && c.ink > finalInk * 0.1);
  if (!inked || finalInk === 0) throw new Error('the first card never showed on the screen');
  return inked.ms;
}

// The floor of the same figure: the hub's finished markup replaces the home
// screen at the press on the same sidebar item, by plain DOM (the program
// never hears of the press), and its entry animations start at the press as
// the program's do.
async function markupOnScreen(main) {
  const item = await main.evaluate((markup) => {
    const b = [...document.querySelectorAll('.sidebar .nav-item')].find((x) => x.getAttribute('aria-label') === 'PDF');
    const holder = document.createElement('template');
    holder.innerHTML = markup;
    const swallow = (e) => { e.stopPropagation(); e.preventDefault(); };
    addEventListener('pointerdown', (e) => {
      swallow(e);
      const screen = holder.content.firstElementChild;
      document.querySelector('.page-enter').replaceWith(screen);
      for (const a of screen.getAnimations({ subtree: true })) a.startTime = e.timeStamp;
    }, { capture: true, once: true });
    for (const kind of ['pointerup', 'mousedown', 'mouseup', 'click']) addEventListener(kind, swallow, { capture: true, once: true });
    const r = b.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, hubMarkup);
  return titleOnScreen(main, () => main.mouse.click(item.x, item.y));
}

// Where the first card's title lies on the screen, and the hub's finished
// markup, from a visit in a run of its own.
async function firstHubLayout(display) {
  const program = await start({ name: 'bench-perceived-layout', display });
  try {
    const main = await program.page('main');
    await main.waitForFunction(() => !!document.querySelector('.sidebar'), { timeout: 30000 });
    await main.evaluate(() => {
      history.pushState({}, '', '/pdf');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await main.waitForFunction(() => !!document.querySelector('.hub-page[data-hub="/pdf"] .tool-card__title'), { timeout: 10000 });
    await sleep(1500);
    return await main.evaluate(() => {
      const r = document.querySelector('.hub-page[data-hub="/pdf"] .tool-card__title').getBoundingClientRect();
      const rect = { x: Math.round(r.left + screenX), y: Math.round(r.top + screenY), w: Math.round(r.width), h: Math.round(r.height) };
      return { rect, markup: document.querySelector('.page-enter').outerHTML };
    });
  } finally {
    await program.stop();
  }
}

const xvfb = await startXvfb({ blackRoot: true });
const { rect: titleRect, markup: hubMarkup } = await firstHubLayout(xvfb.display);
const onScreen = [];
const markupShown = [];
const splash = [];
const floor = [];
const cards = [];
const shown = [];
const mem = [];
const bareMem = [];
const bareSameMem = [];
let mainSize = null;
try {
  for (let i = 0; i < runs; i++) {
    const env = programEnv(makeHome());
    splash.push(await firstFrame(xvfb.display, ['--detail'], [binary], env));
    floor.push(await firstFrame(xvfb.display, ['--colour', 'ffffff'], [bare, '620', '400'], env));

    const program = await start({ name: `bench-perceived-${i}`, display: xvfb.display });
    try {
      const main = await program.page('main');
      main.__display = xvfb.display;
      await main.waitForFunction(() => document.visibilityState === 'visible' && !!document.querySelector('.home-page'), { timeout: 30000 });
      await sleep(idleAfterMs);
      mem.push(treePss(program.proc.pid));
      mainSize = await main.evaluate(() => [window.outerWidth, window.outerHeight]);
      const visit = await firstHubVisit(main);
      cards.push(visit.cards);
      shown.push(visit.shown);
      onScreen.push(visit.onScreen);
    } finally {
      await program.stop();
    }
    const plain = await start({ name: `bench-perceived-plain-${i}`, display: xvfb.display });
    try {
      const main = await plain.page('main');
      main.__display = xvfb.display;
      await main.waitForFunction(() => document.visibilityState === 'visible' && !!document.querySelector('.home-page'), { timeout: 30000 });
      await sleep(idleAfterMs);
      markupShown.push(await markupOnScreen(main));
    } finally {
      await plain.stop();
    }
    bareMem.push(await bareIdle(xvfb.display, programEnv(makeHome())));
    bareSameMem.push(await bareIdle(xvfb.display, programEnv(makeHome()), mainSize));
  }
} finally {
  xvfb.stop();
}

const ms = (xs) => `${f1(median(xs))} ms   [${xs.map(f1).join(', ')}]`;
const mib = (xs) => `${f1(median(xs.map((m) => m.total)))} MiB   [${xs.map((m) => f1(m.total)).join(', ')}]`;
const parts = (xs) => xs[0].each.map(f1).join(' + ');
console.log(`runs: ${runs} (medians; fresh HOME each, one Xvfb -br, times from exec)`);
console.log(`splash window, exec -> first frame with its look:       ${ms(splash)}   (target <= 300)`);
console.log(`bare Qt WebEngine window, exec -> first frame of its page: ${ms(floor)}`);
console.log(`  ratio splash / bare: ${(median(splash) / median(floor)).toFixed(2)}`);
console.log(`PDF hub, first visit, click -> the page's frame with its cards: ${ms(cards)}`);
console.log(`PDF hub, first visit, click -> first card showing in the page:  ${ms(shown)}`);
console.log(`PDF hub, first visit, click -> first card's title on the screen: ${ms(onScreen)}   (target <= 100)`);
console.log(`  the hub's finished markup put in place at the press, title on the screen: ${ms(markupShown)}`);
console.log(`  ratio program / markup alone: ${(median(onScreen) / median(markupShown)).toFixed(2)}`);
console.log(`idle memory of the process tree on the home page (Pss): ${mib(mem)}   (target <= 200); processes: ${parts(mem)}`);
console.log(`idle memory of the bare window's tree (Pss), 620x400:   ${mib(bareMem)}; processes: ${parts(bareMem)}`);
console.log(`  the same at the main window's size (${mainSize.join('x')}):  ${mib(bareSameMem)}; processes: ${parts(bareSameMem)}`);
console.log(`  ratio program / bare at the same size: ${(median(mem.map((m) => m.total)) / median(bareSameMem.map((m) => m.total))).toFixed(2)}`);
const pss = (xs) => median(xs.map((m) => m.total));
figure({ what: 'splash window, exec -> first frame with its look', value: median(splash), unit: 'ms', target: '<=300', peer: 'bare Qt WebEngine window', peerValue: median(floor), floor: true });
figure({ what: "PDF hub, first visit, click -> first card's title on the screen", value: median(onScreen), unit: 'ms', target: '<=100', peer: "the hub's finished markup put in place", peerValue: median(markupShown), floor: true });
figure({ what: 'idle memory of the process tree (Pss)', value: pss(mem), unit: 'MiB', target: '<=200', peer: `bare window at ${mainSize.join('x')}`, peerValue: pss(bareSameMem), floor: true });
