// The studio's rail is 64 to 88 pixels wide: long section names may break
// between syllables (a word-break opportunity, which leaves the text and the
// accessible name as they are) instead of being cut or split at any letter.
const VOWEL = /[aeiouáéíóúüy]/i;
const KEEP_TOGETHER = new Set(['bl', 'br', 'cl', 'cr', 'dr', 'fl', 'fr', 'gl', 'gr', 'pl', 'pr', 'tr', 'ch', 'll', 'rr', 'qu', 'gu']);

function syllables(word: string): string[] {
  if (word.length < 9) return [word];
  const out: string[] = [];
  let part = '';
  for (let i = 0; i < word.length; i++) {
    const c = word[i];
    const breakHere =
      i >= 3 && i <= word.length - 3 && !VOWEL.test(c) && VOWEL.test(word[i + 1]) &&
      (VOWEL.test(word[i - 1]) || (!VOWEL.test(word[i - 1]) && !KEEP_TOGETHER.has((word[i - 1] + c).toLowerCase()) && VOWEL.test(word[i - 2])));
    if (breakHere) {
      out.push(part);
      part = '';
    }
    part += c;
  }
  out.push(part);
  return out;
}

/** The label in pieces, a break allowed between any two (words keep their spaces). */
export function railLabelParts(label: string): string[] {
  return label.split(' ').flatMap((word, i) => {
    const parts = syllables(word);
    if (i > 0) parts[0] = ` ${parts[0]}`;
    return parts;
  });
}
