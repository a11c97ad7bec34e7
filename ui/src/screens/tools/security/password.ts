import { numberOrNaN } from '../../../shared/numberInput';
import { randomBelow, shuffle } from '../../../shared/random';

export interface PasswordOptions {
  length: string;
  upper: boolean;
  lower: boolean;
  numbers: boolean;
  symbols: boolean;
  excludeAmbiguous: boolean;
}

const SETS = {
  upper: ['ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'ABCDEFGHJKLMNPQRSTUVWXYZ'],
  lower: ['abcdefghijklmnopqrstuvwxyz', 'abcdefghjkmnpqrstuvwxyz'],
  numbers: ['0123456789', '23456789'],
  symbols: ['!@#$%&*+-=?', '!@#$%&*+-=?'],
} as const;
const SET_ORDER = ['upper', 'lower', 'numbers', 'symbols'] as const;

export const DEFAULT_PASSWORD_LENGTH = 16;

/** The length field as typed in the interface language: whole characters, 16 when empty, zero or unreadable, within 4..128. */
export function passwordLength(field: string, language: string): number {
  const n = Math.floor(numberOrNaN(field, language));
  return Math.min(128, Math.max(4, !n ? DEFAULT_PASSWORD_LENGTH : n));
}

const pick = (set: string) => set[randomBelow(set.length)];

/** One character of each chosen set, the rest from their union, in shuffled order. */
export function generatePassword(options: PasswordOptions, language: string): { password: string } | { error: 'selectCharset' } {
  const sets = SET_ORDER.filter((k) => options[k]).map((k) => SETS[k][options.excludeAmbiguous ? 1 : 0]);
  if (sets.length === 0) return { error: 'selectCharset' };
  const pool = sets.join('');
  const chars = sets.map(pick);
  for (let n = passwordLength(options.length, language); chars.length < n; ) chars.push(pick(pool));
  return { password: shuffle(chars).join('') };
}

export type StrengthLabel = 'empty' | 'veryWeak' | 'weak' | 'fair' | 'strong' | 'veryStrong';
export type StrengthTip = 'minLength' | 'addLower' | 'addUpper' | 'addNumbers' | 'addSymbols' | 'avoidRepeat' | 'avoidCommon' | 'good';

export interface PasswordStrength {
  score: number;
  label: StrengthLabel;
  tips: StrengthTip[];
}

const COMMON = ['12345', 'abcde', 'qwerty', 'password', 'contraseña'];
const LEVELS: [number, number, StrengthLabel][] = [
  [30, 0, 'veryWeak'],
  [50, 1, 'weak'],
  [70, 2, 'fair'],
  [85, 3, 'strong'],
];

/** Points for length, kinds of characters and variety, less for runs and common words; score 0..4. */
export function scorePassword(p: string): PasswordStrength {
  if (p === '') return { score: 0, label: 'empty', tips: [] };
  const tips: StrengthTip[] = [];
  let points = 0;
  const gain = (ok: boolean, value: number, tip?: StrengthTip) => {
    if (ok) points += value;
    else if (tip) tips.push(tip);
  };
  gain(p.length >= 8, 15, 'minLength');
  gain(p.length >= 12, 15);
  gain(p.length >= 16, 10);
  gain(/[a-z]/.test(p), 10, 'addLower');
  gain(/[A-Z]/.test(p), 10, 'addUpper');
  gain(/[0-9]/.test(p), 10, 'addNumbers');
  gain(/[^A-Za-z0-9]/.test(p), 15, 'addSymbols');
  gain(new Set(p).size >= 0.6 * p.length, 10);
  if (/(.)\1\1/su.test(p)) {
    points -= 10;
    tips.push('avoidRepeat');
  }
  const lower = p.toLowerCase();
  if (COMMON.some((c) => lower.includes(c))) {
    points -= 25;
    tips.push('avoidCommon');
  }
  points = Math.min(100, Math.max(0, points));
  const [, score, label] = LEVELS.find(([below]) => points < below) ?? [0, 4, 'veryStrong'];
  return { score, label, tips: tips.length ? tips : ['good'] };
}
