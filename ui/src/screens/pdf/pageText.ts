// The pages option of the page tools is plain text, read the same way by the
// pickers, the run checks and the host. Page numbers are 1-based.

const RANGE = /^(\d+)\s*-\s*(\d+)$/;
const NUMBER = /^\d+$/;
const ANGLES = new Set([90, 180, 270]);

function everyPage(count: number): number[] {
  return Array.from({ length: Math.max(0, count) }, (_, i) => i + 1);
}

/** Empty or "all" (any case) stands for every page. */
export function isAllSelection(text: string): boolean {
  const t = text.trim();
  return t === '' || t.toLowerCase() === 'all';
}

/** Pages named by a selection such as "1-3,5", sorted and unique, within 1..count. */
export function parsePageSelection(text: string, count: number): number[] {
  if (isAllSelection(text)) return everyPage(count);
  const pages = new Set<number>();
  for (const raw of text.split(',')) {
    const token = raw.trim();
    const range = RANGE.exec(token);
    if (range) {
      const a = Number(range[1]);
      const b = Number(range[2]);
      // Clip before walking so that "1-999999999" costs no more than the document.
      const lo = Math.max(1, Math.min(a, b));
      const hi = Math.min(count, Math.max(a, b));
      for (let p = lo; p <= hi; p++) pages.add(p);
    } else if (NUMBER.test(token)) {
      const p = Number(token);
      if (p >= 1 && p <= count) pages.add(p);
    }
  }
  return [...pages].sort((a, b) => a - b);
}

/** Sorted unique pages with runs written a-b: 1,2,3,5 → "1-3,5". */
export function formatPageSelection(pages: Iterable<number>): string {
  const sorted = [...new Set(pages)].filter((p) => Number.isInteger(p) && p > 0).sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
    parts.push(i === j ? `${sorted[i]}` : `${sorted[i]}-${sorted[j]}`);
    i = j + 1;
  }
  return parts.join(',');
}

/** A full permutation of 1..count, else the identity order. */
export function parsePageOrder(text: string, count: number): number[] {
  const seen = new Set<number>();
  for (const raw of text.split(',')) {
    const token = raw.trim();
    if (!NUMBER.test(token)) continue;
    const p = Number(token);
    if (p >= 1 && p <= count) seen.add(p);
  }
  return seen.size === count ? [...seen] : everyPage(count);
}

export function formatPageOrder(order: readonly number[]): string {
  return order.join(',');
}

/** Page → angle (90, 180 or 270) from entries such as "2:90,5:180"; anything else is ignored. */
export function parsePageTurns(text: string, count: number): Map<number, number> {
  const turns = new Map<number, number>();
  if (isAllSelection(text) || !text.includes(':')) return turns;
  for (const raw of text.split(',')) {
    const parts = raw.split(':').map((s) => s.trim());
    if (parts.length !== 2 || !NUMBER.test(parts[0]) || !NUMBER.test(parts[1])) continue;
    const page = Number(parts[0]);
    const angle = Number(parts[1]);
    if (page >= 1 && page <= count && ANGLES.has(angle)) turns.set(page, angle);
  }
  return turns;
}

/** Only the turned pages, in page order: "2:90,5:180". */
export function formatPageTurns(turns: ReadonlyMap<number, number>): string {
  return [...turns]
    .map(([page, angle]) => [page, ((angle % 360) + 360) % 360] as const)
    .filter(([page, angle]) => Number.isInteger(page) && page > 0 && ANGLES.has(angle))
    .sort((a, b) => a[0] - b[0])
    .map(([page, angle]) => `${page}:${angle}`)
    .join(',');
}
