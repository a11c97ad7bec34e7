// Uniform draws from the system's secure random source. Each draw rejects the
// values above the largest multiple of the range, so no value is favoured.

const TWO_32 = 0x1_0000_0000;
const TWO_21 = 0x20_0000;
const TWO_53 = TWO_32 * TWO_21;
const words = new Uint32Array(2);

function word(): number {
  crypto.getRandomValues(words);
  return words[0];
}

/** An integer in 0..n-1, for a safe integer n ≥ 1. */
export function randomBelow(n: number): number {
  if (!Number.isSafeInteger(n) || n < 1) throw new RangeError(`no uniform draw below ${n}`);
  if (n <= TWO_32) {
    const limit = TWO_32 - (TWO_32 % n);
    for (;;) {
      const v = word();
      if (v < limit) return v % n;
    }
  }
  const limit = TWO_53 - (TWO_53 % n);
  for (;;) {
    crypto.getRandomValues(words);
    const v = (words[0] % TWO_21) * TWO_32 + words[1];
    if (v < limit) return v % n;
  }
}

/** An integer in low..high (integers, low ≤ high, high − low + 1 a safe integer). */
export function randomIntBetween(low: number, high: number): number {
  return low + randomBelow(high - low + 1);
}

/** A number in [0, 1) with 32 random bits. */
export function randomUnit(): number {
  return word() / TWO_32;
}

/** Fisher–Yates over the secure source; shuffles `items` in place and returns it. */
export function shuffle<T>(items: T[]): T[] {
  for (let i = items.length - 1; i > 0; i--) {
    const j = randomBelow(i + 1);
    [items[i], items[j]] = [items[j], items[i]];
  }
  return items;
}
