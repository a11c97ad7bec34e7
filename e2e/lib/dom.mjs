/** Clicks the first enabled element of a selector whose text is exactly `text`. */
export async function clickButton(page, selector, text) {
  await page.waitForFunction(
    (s, t) => [...document.querySelectorAll(s)].some((b) => b.textContent.trim() === t && !b.disabled),
    { timeout: 15000 }, selector, text);
  await page.evaluate((s, t) => [...document.querySelectorAll(s)].find((b) => b.textContent.trim() === t).click(), selector, text);
}
