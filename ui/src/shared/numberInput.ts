// Number fields are read by the interface's language, never by the system's:
// a Chromium number input follows the machine's locale, so a decimal comma
// under an English system became a thousands separator.

/** What a typed number field holds: nothing, a number, or text that is not one number. */
export type NumberReading = { kind: 'empty' } | { kind: 'number'; value: number } | { kind: 'invalid' };

interface Marks {
  decimal: string;
  group: string;
}

const marksOf = (language: string | undefined): Marks => (language?.startsWith('en') ? { decimal: '.', group: ',' } : { decimal: ',', group: '.' });

// Digits with or without groups of three: "1234", "1.234", "12.345.678".
const wholePart = (group: string) => new RegExp(`^(?:\\d+|\\d{1,3}(?:\\${group}\\d{3})+)$`);

/**
 * A typed number in the language's way: in Spanish "," marks the decimals and
 * "." groups thousands, in English the other way round. Text that could be
 * read two ways ("3.5" in Spanish, "1.234,5" in English), or that is no
 * number at all, is invalid rather than a guess.
 */
export function readNumber(text: string, language: string | undefined): NumberReading {
  let s = text.trim().replace(/\u2212/g, '-');
  if (s === '') return { kind: 'empty' };
  const { decimal, group } = marksOf(language);
  let sign = 1;
  if (s[0] === '-' || s[0] === '+') {
    if (s[0] === '-') sign = -1;
    s = s.slice(1);
  }
  const at = s.indexOf(decimal);
  const whole = at < 0 ? s : s.slice(0, at);
  const fraction = at < 0 ? '' : s.slice(at + 1);
  if (whole === '' && fraction === '') return { kind: 'invalid' };
  if (whole !== '' && !wholePart(group).test(whole)) return { kind: 'invalid' };
  if (!/^\d*$/.test(fraction)) return { kind: 'invalid' };
  const value = sign * Number(`${whole.split(group).join('') || '0'}.${fraction || '0'}`);
  return Number.isFinite(value) ? { kind: 'number', value } : { kind: 'invalid' };
}

/** A field's number, NaN when it is empty or unreadable. */
export function numberOrNaN(text: string, language: string | undefined): number {
  const r = readNumber(text, language);
  return r.kind === 'number' ? r.value : Number.NaN;
}


/** What a field accepts beyond being a number: whole numbers only, a least value. */
export interface NumberRule {
  whole?: boolean;
  min?: number;
}

/** A field's reading under its rule: a fraction in a whole field, or a number below the least, is unreadable too. */
export function readField(text: string, language: string | undefined, { whole = false, min }: NumberRule = {}): NumberReading {
  const r = readNumber(text, language);
  if (r.kind !== 'number') return r;
  if ((whole && !Number.isInteger(r.value)) || (min !== undefined && r.value < min)) return { kind: 'invalid' };
  return r;
}

/**
 * The value a form keeps for a field: its number, `empty` when nothing is
 * typed, NaN when the text is unreadable (the run refuses it by name).
 */
export function fieldValue(text: string, language: string | undefined, empty: number, rule: NumberRule = {}): number {
  const r = readField(text, language, rule);
  return r.kind === 'number' ? r.value : r.kind === 'empty' ? empty : Number.NaN;
}

/** The label of the first field whose kept value is NaN (its text unreadable), or null. */
export const firstUnreadable = (fields: readonly (readonly [label: string, value: number])[]): string | null =>
  fields.find(([, value]) => Number.isNaN(value))?.[0] ?? null;
