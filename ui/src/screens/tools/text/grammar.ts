import { countWords, WORD_CLASS } from './words';

export interface GrammarIssue {
  message: string;
  offset: number;
  length: number;
  replacements: string[];
}

export interface GrammarResult {
  issues: GrammarIssue[];
  /** Only when there was at least one issue. */
  corrected?: string;
  label: string;
}

export const GRAMMAR_LABEL = 'revisión básica local';
const MAX_ISSUES = 50;
const LONG_SENTENCE_WORDS = 40;
const MIN_LENGTH_FOR_FINAL_MARK = 20;

const MULTIPLE_SPACES = / {2,}/g;
// A whole word, white space, the same word again in any case, and no word character after it.
const repeatedPair = () => new RegExp(`(?<!${WORD_CLASS})(${WORD_CLASS}+)\\s+\\1(?!${WORD_CLASS})`, 'giu');
const FINAL_MARK = /[.!?…»"')\]]$/;
const lastWordOf = (text: string) => new RegExp(`${WORD_CLASS}+$`).exec(text)?.[0];

/** The word a trimmed text ends with when it is long and has no final mark, else nothing. */
function missingFinalMark(text: string): string | undefined {
  const trimmed = text.trim();
  if (trimmed.length <= MIN_LENGTH_FOR_FINAL_MARK || FINAL_MARK.test(trimmed)) return undefined;
  return lastWordOf(trimmed);
}

// The checker writes its findings in Spanish; the screen shows them in its language.
const MESSAGE_KEYS: readonly [RegExp, string, string?][] = [
  [/^Espacios dobles o múltiples$/, 'text.grammar.spaces'],
  [/^Palabra repetida: «(.+)»$/s, 'text.grammar.repeated', 'word'],
  [/^Falta puntuación final \(revisión básica local\)$/, 'text.grammar.finalMark'],
  [/^Oración muy larga \((\d+) palabras\)\. Considera dividirla\.$/, 'text.grammar.long', 'words'],
  [/^revisión básica local$/, 'text.grammar.label'],
];

/** A finding or the check's label in the interface's language. */
export function grammarText(message: string, t: (key: string, values?: Record<string, string>) => string): string {
  for (const [pattern, key, name] of MESSAGE_KEYS) {
    const m = pattern.exec(message);
    if (m) return t(key, name ? { [name]: m[1] } : undefined);
  }
  return message;
}

export function checkGrammar(text: string): GrammarResult {
  const issues: GrammarIssue[] = [];

  for (const m of text.matchAll(MULTIPLE_SPACES))
    issues.push({ message: 'Espacios dobles o múltiples', offset: m.index!, length: m[0].length, replacements: [' '] });

  for (const m of text.matchAll(repeatedPair()))
    issues.push({ message: `Palabra repetida: «${m[1]}»`, offset: m.index!, length: m[0].length, replacements: [m[1]] });

  const last = missingFinalMark(text);
  if (last !== undefined)
    issues.push({ message: 'Falta puntuación final (revisión básica local)', offset: text.lastIndexOf(last), length: last.length, replacements: [`${last}.`] });

  let from = 0;
  for (const piece of text.split(/(?<=[.!?…])\s+/)) {
    const words = countWords(piece);
    if (words > LONG_SENTENCE_WORDS) {
      issues.push({
        message: `Oración muy larga (${words} palabras). Considera dividirla.`,
        offset: Math.max(0, text.indexOf(piece, from)),
        length: Math.min(piece.length, 80),
        replacements: [],
      });
    }
    from += piece.length + 1;
  }

  if (issues.length === 0) return { issues, label: GRAMMAR_LABEL };
  let corrected = text.replace(MULTIPLE_SPACES, ' ').replace(repeatedPair(), '$1');
  // Only where the final-mark issue would be raised: a text ending in ":" keeps its end.
  if (missingFinalMark(corrected) !== undefined) corrected = `${corrected.trimEnd()}.`;
  return { issues: issues.slice(0, MAX_ISSUES), corrected, label: GRAMMAR_LABEL };
}
