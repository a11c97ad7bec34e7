// What a person does on a page: find a control by its text or label, bring it
// into the window with the wheel, click its centre with the real mouse and
// type with the keyboard.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The element's centre once it is inside the window, turning the wheel over the content area until it is; then a real click there. */
export async function clickAt(page, handle) {
  for (let i = 0; i < 40; i += 1) {
    const box = await handle.boundingBox();
    const view = await page.evaluate(() => ({ w: window.innerWidth, h: window.innerHeight }));
    if (box && box.y >= 0 && box.y + box.height <= view.h && box.x >= 0 && box.x + box.width <= view.w) {
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      return;
    }
    const area = await page.$eval('.content-scroll', (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await page.mouse.move(area.x, area.y);
    await page.mouse.wheel({ deltaY: box && box.y < 0 ? -200 : 200 });
    await sleep(60);
  }
  throw new Error('element never came into the window');
}

/** The first visible, enabled element of `selector` whose text (or aria-label) is `text`; nothing inert is within reach. */
export async function find(page, selector, text, timeout = 15000) {
  const handle = await page.waitForFunction(
    (s, t) =>
      [...document.querySelectorAll(s)].find(
        (e) => (e.textContent.trim() === t || e.getAttribute('aria-label') === t) && !e.disabled && e.getClientRects().length > 0 && !e.closest('[inert]'),
      ),
    { timeout, polling: 50 },
    selector,
    text,
  );
  return handle.asElement();
}

export const click = async (page, selector, text) => clickAt(page, await find(page, selector, text));

/** The control a visible label names. */
export async function fieldByLabel(page, label) {
  const handle = await page.waitForFunction(
    (l) => {
      const lab = [...document.querySelectorAll('label')].find(
        (x) => (x.textContent.trim() === l || x.firstChild?.textContent?.trim() === l) && !x.closest('[inert]'),
      );
      return lab && (lab.control ?? document.getElementById(lab.htmlFor));
    },
    { timeout: 15000, polling: 50 },
    label,
  );
  return handle.asElement();
}

/** Clicks into the labelled field, selects what it holds and types over it. */
export async function typeInto(page, label, text) {
  const field = await fieldByLabel(page, label);
  await clickAt(page, field);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}
