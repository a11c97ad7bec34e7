// The real mouse and keyboard: input events at an element's on-screen
// position, as a person would give them. Nothing here scrolls an element into
// view by script; reaching something below the window takes the wheel.

const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));

// The hub on screen: the last hubs visited stay in the page, inert, while another screen is shown.
export const shownHub = ':is(.page-enter, .kept-hub:not([inert])) .hub-page';

/**
 * In the page: the end of every finite animation (entry motions move the
 * elements). Its state is read each frame as well: a motion in a part of the
 * page that is put away (inert and not drawn) may end without reporting it.
 */
export function motionsEnded() {
  return Promise.all(
    document
      .getAnimations()
      .filter((a) => a.effect?.getTiming().iterations !== Infinity)
      .map(
        (a) =>
          new Promise((done) => {
            a.finished.then(done, done);
            const look = () => (a.playState === 'finished' || a.playState === 'idle' ? done() : requestAnimationFrame(look));
            requestAnimationFrame(look);
          }),
      ),
  );
}

/** Waits until no finite animation runs, and a frame more. */
export async function settled(page) {
  await page.evaluate(motionsEnded);
  await frame(page);
}

/** The viewport rectangle of the first element matching `selector` (and `text`, when given) that is not inert. */
export function rectOf(page, selector, text) {
  return page.evaluate(
    (s, t) => {
      const el = [...document.querySelectorAll(s)].find((e) => (t === undefined || e.textContent.trim() === t) && !e.closest('[inert]'));
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, x: r.left + r.width / 2, y: r.top + r.height / 2 };
    },
    selector,
    text,
  );
}

// The wheel scrolls smoothly: wait until the area's position holds for a few
// frames, so that what is seen is where the element stays.
function scrollSettled(page, over) {
  return page.evaluate(
    (o) =>
      new Promise((resolve) => {
        const el = document.querySelector(o);
        let last = el?.scrollTop, still = 0;
        const until = performance.now() + 1500;
        const step = () => {
          const now = el?.scrollTop;
          still = now === last ? still + 1 : 0;
          last = now;
          if (still >= 3 || performance.now() > until) resolve();
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    over,
  );
}

const inWindow = (r, vh, vw) => r && r.top >= 0 && r.bottom <= vh && r.left >= 0 && r.right <= vw;

/** Where the frame sits: it must never move when the content scrolls. */
export function shellPosition(page) {
  return page.evaluate(() => ({
    topbar: document.querySelector('.topbar')?.getBoundingClientRect().top,
    sidebar: document.querySelector('.sidebar')?.getBoundingClientRect().top,
    shell: document.querySelector('.app-shell')?.getBoundingClientRect().top,
    page: document.scrollingElement.scrollTop + document.getElementById('root').scrollTop + document.body.scrollTop,
  }));
}

/**
 * Turns the wheel over the content area until the element is wholly inside
 * the window; fails when the wheel can't bring it there.
 */
export async function wheelUntilVisible(page, selector, text, { maxTurns = 40, over = '.content-scroll' } = {}) {
  const vp = await page.evaluate(() => ({ w: innerWidth, h: innerHeight }));
  const area = await rectOf(page, over);
  if (!area) throw new Error(`no ${over} to turn the wheel over`);
  await page.mouse.move(Math.min(area.x, vp.w - 20), Math.min(area.y, vp.h - 20));
  let turns = 0;
  for (;;) {
    await scrollSettled(page, over);
    const r = await rectOf(page, selector, text);
    if (!r) throw new Error(`no element ${selector} ${text ?? ''}`);
    if (inWindow(r, vp.h, vp.w)) return { rect: r, turns };
    if (turns++ >= maxTurns) throw new Error(`${selector} ${text ?? ''} stays outside the window after ${maxTurns} wheel turns (at ${JSON.stringify(r)})`);
    await page.mouse.wheel({ deltaY: r.top < 0 ? -240 : 240 });
  }
}

/** A real click at the element's centre; it must be inside the window and be what the mouse hits. */
export async function mouseClick(page, selector, text) {
  const r = await rectOf(page, selector, text);
  if (!r) throw new Error(`no element ${selector} ${text ?? ''}`);
  const vp = await page.evaluate(() => ({ w: innerWidth, h: innerHeight }));
  if (!inWindow(r, vp.h, vp.w)) throw new Error(`${selector} ${text ?? ''} is outside the window (${JSON.stringify(r)})`);
  const hit = await page.evaluate(
    (s, t, x, y) => {
      const el = [...document.querySelectorAll(s)].find((e) => (t === undefined || e.textContent.trim() === t) && !e.closest('[inert]'));
      const top = document.elementFromPoint(x, y);
      return !!top && (el === top || el.contains(top));
    },
    selector,
    text,
    r.x,
    r.y,
  );
  if (!hit) throw new Error(`something else lies over ${selector} ${text ?? ''} at its centre`);
  await page.mouse.click(r.x, r.y);
}

/** Presses Tab until the focused element matches `selector` (and `text`); returns how many presses it took. */
export async function tabTo(page, selector, text, { max = 80 } = {}) {
  for (let i = 1; i <= max; i++) {
    await page.keyboard.press('Tab');
    const found = await page.evaluate(
      (s, t) => {
        const el = document.activeElement;
        return !!el && el.matches(s) && (t === undefined || el.textContent.trim() === t);
      },
      selector,
      text,
    );
    if (found) return i;
  }
  throw new Error(`the focus never reached ${selector} ${text ?? ''} in ${max} presses`);
}

/** Clicks the control of the label with this text (turning the wheel to it first); returns its selector. */
export async function focusLabelled(page, label) {
  const id = await page.waitForFunction(
    (l) => [...document.querySelectorAll('label')].find((x) => x.textContent.trim() === l && !x.closest('[inert]'))?.htmlFor || null,
    { timeout: 15000, polling: 50 },
    label,
  );
  const selector = `[id="${await id.jsonValue()}"]`;
  await wheelUntilVisible(page, selector);
  await mouseClick(page, selector);
  return selector;
}

/** Replaces the text of the labelled field from the keyboard: select all, delete, type. */
export async function typeLabelled(page, label, text) {
  await focusLabelled(page, label);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}
