// Dates are checked in Madrid time, where summer time starts and ends.
process.env.TZ = 'Europe/Madrid';

import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../i18n';
import { localeOf } from '../../../shared/localeFormat';
import { randomBelow } from '../../../shared/random';
import { bmi, loan, percentage, PERCENT_FORMS, vat, type PercentMode } from './calculators';
import { convertCurrency, RATES_BASE, ratesUrl } from './currency';
import { ageBetween, dateDifference, today } from './dates';
import { formatNumber, parseNumber } from './format';
import { randomNumbers } from './randomNumbers';
import { convertUnit, type UnitCategory } from './units';

afterEach(() => vi.restoreAllMocks());

describe('formatNumber', () => {
  it.each([
    [0.6213711922373339, 6, 'es-ES', '0,621371'],
    [-273.15, 4, 'es-ES', '-273,15'],
    // Spanish groups from five digits on: 1024 and 2165,84, but 12.165,84.
    [1024, 6, 'es-ES', '1024'],
    [2165.8383, 2, 'es-ES', '2165,84'],
    [12165.8383, 2, 'es-ES', '12.165,84'],
    [12165.8383, 2, 'en-US', '12,165.84'],
    [1024, 6, 'en-US', '1,024'],
    [2_000_000_000, 4, 'es-ES', '2.0000e+9'],
    [-1_234_560_000, 4, 'en-US', '-1.2346e+9'],
    [5e-7, 4, 'es-ES', '5.0000e-7'],
    [-5e-7, 4, 'es-ES', '-5.0000e-7'],
    [0, 4, 'es-ES', '0'],
    [Number.NaN, 4, 'es-ES', '—'],
    [Number.POSITIVE_INFINITY, 6, 'es-ES', '—'],
    [Number.NEGATIVE_INFINITY, 2, 'en-US', '—'],
  ] as const)('%d with %i decimals in %s', (value, digits, locale, text) => {
    expect(formatNumber(value, digits, locale)).toBe(text);
  });

  it('follows the interface language and reads an empty field as no number', () => {
    expect([localeOf('en'), localeOf('en-GB'), localeOf('es'), localeOf(undefined)]).toEqual(['en-US', 'en-US', 'es-ES', 'es-ES']);
    expect([parseNumber(''), parseNumber(' '), parseNumber('1e3'), parseNumber('x')]).toEqual([Number.NaN, Number.NaN, 1000, Number.NaN]);
  });
});

describe('convertUnit', () => {
  it.each<[UnitCategory, number, string, string, number]>([
    ['length', 1, 'km', 'mi', 0.621371],
    ['length', 1, 'mi', 'km', 1.609344],
    ['length', 12, 'in', 'ft', 1],
    ['mass', 1, 'kg', 'lb', 2.204623],
    ['mass', 16, 'oz', 'lb', 1],
    ['volume', 1, 'gal', 'l', 3.785412],
    ['volume', 8, 'floz', 'cup', 1],
    ['temperature', 100, 'c', 'f', 212],
    ['temperature', 0, 'k', 'c', -273.15],
    ['temperature', 32, 'f', 'k', 273.15],
    ['speed', 1, 'knot', 'm/s', 0.514444],
    ['speed', 100, 'km/h', 'mph', 62.137119],
    ['data', 1, 'GB', 'MB', 1024],
    ['data', 1, 'TB', 'B', 1024 ** 4],
  ])('%s: %d %s in %s', (category, value, from, to, expected) => {
    expect(convertUnit(category, value, from, to)).toBeCloseTo(expected, 6);
  });

  it('gives nothing for a value that is not a number or an unknown unit', () => {
    expect(convertUnit('length', Number.NaN, 'km', 'mi')).toBeNull();
    expect(convertUnit('length', 1, 'km', 'kg')).toBeNull();
    expect(convertUnit('temperature', 1, 'c', 'r')).toBeNull();
  });
});

describe('percentages', () => {
  it.each<[PercentMode, number, number, number | null]>([
    ['percent_of', 15, 200, 30],
    ['what_percent', 50, 200, 25],
    ['what_percent', 50, 0, 0],
    ['change', 0, 50, 0],
    ['change', 200, 150, -25],
    ['change', -50, 50, 200],
    ['add', 10, 200, 220],
    ['subtract', 10, 200, 180],
    ['percent_of', Number.NaN, 200, null],
  ])('%s of %d and %d', (mode, x, y, r) => {
    const got = percentage(mode, x, y);
    if (r === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(r, 10);
  });

  it.each<[PercentMode, number, number, string]>([
    ['percent_of', 15, 200, '15% de 200 = 30'],
    ['what_percent', 1, 3, '1 es el 33,3333% de 3'],
    ['change', 0, 50, 'De 0 a 50: 0% de cambio'],
    ['add', 21, 100, '100 + 21% = 121'],
    ['subtract', 12.345, 1000, '1000 − 12,35% = 876,55'],
  ])('%s reads in Spanish', (mode, x, y, text) => {
    const f = (v: number, d: number) => formatNumber(v, d, 'es-ES');
    expect(i18n.t(PERCENT_FORMS[mode].text, { a: f(x, 2), b: f(y, 2), r: f(percentage(mode, x, y)!, 4) })).toBe(text);
  });
});

describe('VAT, BMI and loans', () => {
  it.each([
    ['add', 100, 21, { base: 100, tax: 21, total: 121 }],
    ['extract', 121, 21, { base: 100, tax: 21, total: 121 }],
    ['extract', 110, 10, { base: 100, tax: 10, total: 110 }],
    ['extract', 50, -10, { base: 50, tax: 0, total: 50 }],
    ['add', Number.NaN, 21, { base: 0, tax: 0, total: 0 }],
  ] as const)('%s %d at %d%%', (mode, amount, rate, figures) => {
    const got = vat(mode, amount, rate);
    for (const k of ['base', 'tax', 'total'] as const) expect(got[k]).toBeCloseTo(figures[k], 9);
  });

  it.each([
    [70, 170, '24,22', 'normal'],
    [50, 170, '17,3', 'underweight'],
    [80, 170, '27,68', 'overweight'],
    [90, 170, '31,14', 'obesity'],
    // Exactly on a bound once rounded as shown (64 / 1.6² is 24.999… in floating point).
    [64, 160, '25', 'overweight'],
    [53.456, 170, '18,5', 'normal'],
  ] as const)('BMI of %d kg at %d cm', (kg, cm, value, label) => {
    const r = bmi(kg, cm)!;
    expect([formatNumber(r.value, 2, 'es-ES'), r.label]).toEqual([value, label]);
  });

  it('has no BMI without a weight and a height', () => {
    expect([bmi(0, 170), bmi(70, 0), bmi(Number.NaN, 170), bmi(70, Number.NaN)]).toEqual([null, null, null, null]);
  });

  it.each([
    [10000, 8, 5, ['202,76', '12.165,84', '2165,84']],
    [10000, 0, 5, ['166,67', '10.000', '0']],
    [7, 0, 7, ['0,08', '7', '0']], // no rounding dust in the interest
    [250000, 3.5, 30, ['1122,61', '404.140,22', '154.140,22']],
    [0, 8, 5, ['0', '0', '0']],
    [10000, Number.NaN, 5, ['0', '0', '0']],
    [10000, 8, 0, ['0', '0', '0']],
  ])('loan of %d at %d%% over %d years', (p, rate, years, shown) => {
    const r = loan(p, rate, years);
    expect([r.monthly, r.total, r.interest].map((v) => formatNumber(v, 2, 'es-ES'))).toEqual(shown);
  });
});

describe('dates', () => {
  it('counts calendar days, not hours, across summer time', () => {
    const age = ageBetween('1990-01-15', '2024-06-10');
    expect(age).toEqual({
      age: { years: 34, months: 4, days: 26, totalDays: 12565, weekday: 1, nextBirthday: '2025-01-15', daysToBirthday: 219 },
    });
    const next = ageBetween('1990-11-20', '2024-07-01');
    expect(next && 'age' in next && [next.age.nextBirthday, next.age.daysToBirthday]).toEqual(['2024-11-20', 142]);
    expect(dateDifference('2024-03-30', '2024-04-01')).toEqual({ days: 2, weeks: 2 / 7, months: 2 / 30.436875 });
  });

  it.each([
    // The month before March has 28 days.
    ['2023-01-15', '2023-03-10', [0, 1, 23, 54]],
    // Born on the 31st: the days borrow February, then January.
    ['2023-01-31', '2023-03-01', [0, 0, 29, 29]],
    ['2000-02-29', '2024-02-28', [23, 11, 30, 8765]],
    ['2024-06-10', '2024-06-10', [0, 0, 0, 0]],
  ])('age from %s to %s', (birth, ref, [years, months, days, total]) => {
    const r = ageBetween(birth, ref);
    expect(r && 'age' in r && [r.age.years, r.age.months, r.age.days, r.age.totalDays]).toEqual([years, months, days, total]);
  });

  it.each([
    ['2000-02-29', '2023-01-10', '2023-03-01', 50],
    ['2000-02-29', '2024-01-10', '2024-02-29', 50],
    ['1990-11-20', '2024-11-20', '2025-11-20', 365],
  ])('next birthday of %s from %s', (birth, ref, date, days) => {
    const r = ageBetween(birth, ref);
    expect(r && 'age' in r && [r.age.nextBirthday, r.age.daysToBirthday]).toEqual([date, days]);
  });

  it('fails on unreadable or reversed dates and clears without a birth date', () => {
    expect(ageBetween('2023-02-30', '2024-01-01')).toEqual({ error: 'invalidDate' });
    expect(ageBetween('1990-01-15', 'ayer')).toEqual({ error: 'invalidDate' });
    expect(ageBetween('2025-01-01', '2024-01-01')).toEqual({ error: 'birthAfterRef' });
    expect(ageBetween('', '2024-01-01')).toBeNull();
    // No reference: today.
    const r = ageBetween('2024-01-01', '', '2024-01-31');
    expect(r && 'age' in r && r.age.totalDays).toBe(30);
  });

  it('takes today as the local calendar date', () => {
    expect(today(new Date('2024-06-09T22:30:00Z'))).toBe('2024-06-10');
    expect(today(new Date('2024-01-01T00:30:00+01:00'))).toBe('2024-01-01');
  });

  it('measures a span in days, weeks and months', () => {
    const span = dateDifference('2024-12-31', '2024-01-01')!;
    expect([span.days, formatNumber(span.weeks, 2, 'es-ES'), formatNumber(span.months, 2, 'es-ES')]).toEqual([365, '52,14', '11,99']);
    expect(dateDifference('', '2024-01-01')).toBeNull();
    expect(dateDifference('2024-13-01', '2024-01-01')).toBeNull();
  });
});

describe('random numbers', () => {
  it.each([
    [{ min: 1, max: 3, count: 5, unique: true }, { error: 'notEnoughUnique' }],
    [{ min: 5, max: 1, count: 1, unique: false }, { error: 'invalidRange' }],
    [{ min: 1.2, max: 1.8, count: 1, unique: false }, { error: 'invalidRange' }],
    [{ min: Number.NaN, max: 3, count: 1, unique: false }, { error: 'invalidRange' }],
    [{ min: 0, max: Number.POSITIVE_INFINITY, count: 1, unique: false }, { error: 'invalidRange' }],
    [{ min: -(2 ** 53), max: 2 ** 53, count: 1, unique: false }, { error: 'invalidRange' }],
  ])('%j fails', (request, outcome) => {
    expect(randomNumbers(request)).toEqual(outcome);
  });

  it('draws within the rounded-in bounds, as many as asked, never with Math.random', () => {
    vi.spyOn(Math, 'random').mockImplementation(() => {
      throw new Error('Math.random was used');
    });
    const within = (r: ReturnType<typeof randomNumbers>, low: number, high: number, n: number) => {
      if (!('numbers' in r)) throw new Error(r.error);
      expect(r.numbers).toHaveLength(n);
      for (const v of r.numbers) expect(Number.isInteger(v) && v >= low && v <= high).toBe(true);
      return r.numbers;
    };
    within(randomNumbers({ min: 1, max: 3, count: 5, unique: false }), 1, 3, 5);
    within(randomNumbers({ min: 1.2, max: 3.8, count: 50, unique: false }), 2, 3, 50);
    within(randomNumbers({ min: -5, max: 5, count: 0, unique: true }), -5, 5, 1);
    within(randomNumbers({ min: 1, max: 1e6, count: 500, unique: true }), 1, 1e6, 100);
    within(randomNumbers({ min: -(2 ** 40), max: 2 ** 40, count: 20, unique: true }), -(2 ** 40), 2 ** 40, 20);
    const all = within(randomNumbers({ min: 1, max: 100, count: 100, unique: true }), 1, 100, 100);
    expect([...all].sort((a, b) => a - b)).toEqual(Array.from({ length: 100 }, (_, i) => i + 1));
  });

  it('favours no value', () => {
    for (const n of [3, 3 * 7, 3 * (2 ** 32 + 1)]) {
      const counts = new Map<number, number>();
      for (let i = 0; i < 21_000; i++) {
        const v = randomBelow(n) % 3;
        counts.set(v, (counts.get(v) ?? 0) + 1);
      }
      // Each of the three buckets holds a third of the draws, well within five standard deviations.
      for (const c of counts.values()) expect(Math.abs(c - 7000)).toBeLessThan(350);
    }
  });
});

describe('convertCurrency', () => {
  const reply = (body: unknown, ok = true) => Promise.resolve({ ok, json: () => Promise.resolve(body) } as Response);

  it('asks the service once with from, to and amount, and reads the converted amount', async () => {
    const fetcher = vi.fn((_url: string, _init?: RequestInit) => reply({ amount: 100, base: 'EUR', date: '2024-06-10', rates: { USD: 108.25 } }));
    const out = await convertCurrency(100, 'EUR', 'USD', { fetcher: fetcher as typeof fetch, base: 'https://rates.test/v1' });
    expect(out).toEqual({ conversion: { result: 108.25, rate: 1.0825, date: '2024-06-10' } });
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(fetcher.mock.calls[0][0]).toBe('https://rates.test/v1/latest?from=EUR&to=USD&amount=100');
    expect(fetcher.mock.calls[0][1]).toMatchObject({ cache: 'no-store' });
    expect(ratesUrl(RATES_BASE, 1.5, 'GBP', 'JPY')).toBe('https://api.frankfurter.dev/v1/latest?from=GBP&to=JPY&amount=1.5');
  });

  it.each([
    ['a zero amount: the rate is the result', 0, () => reply({ rates: { USD: 0 }, date: '2024-06-10' }), { conversion: { result: 0, rate: 0, date: '2024-06-10' } }],
    ['no date', 10, () => reply({ rates: { USD: 11 } }), { conversion: { result: 11, rate: 1.1, date: '' } }],
    ['a refused request', 10, () => Promise.reject(new TypeError('Failed to fetch')), { error: 'rateFetchFailed' }],
    ['an error status', 10, () => reply({ message: 'not found' }, false), { error: 'rateFetchFailed' }],
    ['no rate for the target', 10, () => reply({ rates: { GBP: 9 } }), { error: 'rateFetchFailed' }],
    ['a rate that is no number', 10, () => reply({ rates: { USD: '11' } }), { error: 'rateFetchFailed' }],
    ['a body that is no JSON', 10, () => Promise.resolve({ ok: true, json: () => Promise.reject(new SyntaxError('bad')) } as unknown as Response), { error: 'rateFetchFailed' }],
  ])('%s', async (_, amount, answer, outcome) => {
    expect(await convertCurrency(amount, 'EUR', 'USD', { fetcher: answer })).toEqual(outcome);
  });

  it('answers the same currency and a bad amount without asking', async () => {
    const fetcher = vi.fn();
    expect(await convertCurrency(42, 'JPY', 'JPY', { fetcher, todayText: '2024-06-10' })).toEqual({ conversion: { result: 42, rate: 1, date: '2024-06-10' } });
    expect(await convertCurrency(Number.NaN, 'EUR', 'USD', { fetcher })).toEqual({ error: 'invalidAmount' });
    expect(fetcher).not.toHaveBeenCalled();
  });

  it('gives up on a service that does not answer', async () => {
    const hanging = (_: string, init?: RequestInit) =>
      new Promise<Response>((_, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    expect(await convertCurrency(1, 'EUR', 'USD', { fetcher: hanging as typeof fetch, timeoutMs: 20 })).toEqual({ error: 'rateFetchFailed' });
  });
});
