import type { FormatLocale } from '../../../shared/localeFormat';

const formats = new Map<string, Intl.NumberFormat>();

/**
 * The locale's number with at most `maxFraction` decimals; very large and very
 * small magnitudes in a fixed exponential form ("2.0000e+9") in every locale.
 */
export function formatNumber(value: number, maxFraction: number, locale: FormatLocale): string {
  // An overflowed result (Infinity) is as unreadable as NaN.
  if (!Number.isFinite(value)) return '—';
  const size = Math.abs(value);
  if (size >= 1e9 || (size > 0 && size < 1e-6)) return value.toExponential(4);
  const key = `${locale}/${maxFraction}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, { maximumFractionDigits: maxFraction });
    formats.set(key, format);
  }
  return format.format(value);
}

/** A number field's value: empty text is not a number (Number("") would be 0). */
export const parseNumber = (field: string): number => (field.trim() === '' ? Number.NaN : Number(field));
