// The one rule for what a word is, shared by every text tool. JavaScript's \w
// and \b are ASCII only: they would cut "año" or "está" in two.

const WORD_CHARS = 'A-Za-z0-9_áéíóúüñÁÉÍÓÚÜÑ';

/** A word: a maximal run of ASCII letters, digits, "_" and the Spanish accented letters. */
export const WORD_PATTERN = new RegExp(`[${WORD_CHARS}]+`, 'g');

/** A fresh global matcher (a shared `g` pattern keeps its position between uses). */
export const wordMatcher = () => new RegExp(WORD_PATTERN.source, 'g');

export const WORD_CLASS = `[${WORD_CHARS}]`;

export function countWords(text: string): number {
  let n = 0;
  for (const _ of text.matchAll(wordMatcher())) n++;
  return n;
}
