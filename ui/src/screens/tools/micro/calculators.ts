// The money and body calculators: percentages, VAT, body-mass index and loans.

export const PERCENT_MODES = ['percent_of', 'what_percent', 'change', 'add', 'subtract'] as const;
export type PercentMode = (typeof PERCENT_MODES)[number];

/** Labels of the two inputs and the result text's key, by mode. */
export const PERCENT_FORMS: Record<PercentMode, { first: string; second: string; text: string }> = {
  percent_of: { first: 'micro.pctPercent', second: 'micro.pctValueY', text: 'micro.pctResult.percentOf' },
  what_percent: { first: 'micro.pctValueX', second: 'micro.pctValueY', text: 'micro.pctResult.whatPercent' },
  change: { first: 'micro.pctInitial', second: 'micro.pctFinal', text: 'micro.pctResult.change' },
  add: { first: 'micro.pctPercent', second: 'micro.pctBase', text: 'micro.pctResult.addPct' },
  subtract: { first: 'micro.pctPercent', second: 'micro.pctBase', text: 'micro.pctResult.subPct' },
};

/** The result of a mode for the first value x and the second y; null when either is not a number. */
export function percentage(mode: PercentMode, x: number, y: number): number | null {
  if (Number.isNaN(x) || Number.isNaN(y)) return null;
  switch (mode) {
    case 'percent_of':
      return (x / 100) * y;
    case 'what_percent':
      return y === 0 ? 0 : (x / y) * 100;
    case 'change':
      return x === 0 ? 0 : ((y - x) / Math.abs(x)) * 100;
    case 'add':
      return y * (1 + x / 100);
    case 'subtract':
      return y * (1 - x / 100);
  }
}

export interface VatFigures {
  base: number;
  tax: number;
  total: number;
}

/** Adds the rate to an amount, or takes it out of a total; zeros when a number is missing. */
export function vat(mode: 'add' | 'extract', amount: number, rate: number): VatFigures {
  if (Number.isNaN(amount) || Number.isNaN(rate)) return { base: 0, tax: 0, total: 0 };
  if (mode === 'add') {
    const tax = (amount * rate) / 100;
    return { base: amount, tax, total: amount + tax };
  }
  const base = rate >= 0 ? amount / (1 + rate / 100) : amount;
  return { base, tax: amount - base, total: amount };
}

export type BmiLabel = 'underweight' | 'normal' | 'overweight' | 'obesity';

/** kg / m², or null without a weight and a height above zero. */
export function bmi(weightKg: number, heightCm: number): { value: number; label: BmiLabel } | null {
  if (!(weightKg > 0) || !(heightCm > 0)) return null;
  const value = weightKg / (heightCm / 100) ** 2;
  // The category goes by the figure shown (2 decimals): 64 kg at 160 cm is 25, not 24.999…
  const shown = Math.round(value * 100) / 100;
  const label: BmiLabel = shown < 18.5 ? 'underweight' : shown < 25 ? 'normal' : shown < 30 ? 'overweight' : 'obesity';
  return { value, label };
}

export interface LoanFigures {
  monthly: number;
  total: number;
  interest: number;
}

/** A fixed monthly payment over `years` at an annual rate in percent; zeros when an input is missing. */
export function loan(principal: number, annualRate: number, years: number): LoanFigures {
  if (!principal || Number.isNaN(annualRate) || !years) return { monthly: 0, total: 0, interest: 0 };
  const n = years * 12;
  const i = annualRate / 100 / 12;
  if (i === 0) return { monthly: principal / n, total: principal, interest: 0 };
  const growth = (1 + i) ** n;
  const monthly = (principal * i * growth) / (growth - 1);
  const total = monthly * n;
  return { monthly, total, interest: total - principal };
}
