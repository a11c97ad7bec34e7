import { today } from './dates';

export const CURRENCIES: ReadonlyArray<readonly [string, string]> = [
  ['EUR', 'Euro'],
  ...['USD', 'GBP', 'MXN', 'ARS', 'COP', 'CLP', 'PEN', 'BRL', 'JPY', 'CHF', 'CAD', 'AUD'].map((code) => [code, code] as const),
];

/** Where "/latest" is asked: set when the interface is built (see the README). */
export const RATES_BASE: string = (import.meta.env.VITE_LUMANTO_RATES_BASE || 'https://api.frankfurter.dev/v1').replace(/\/+$/, '');

export interface Conversion {
  result: number;
  rate: number;
  date: string;
}

export type ConversionOutcome = { conversion: Conversion } | { error: 'invalidAmount' | 'rateFetchFailed' } | { error: 'noRate'; code: string };

// The codes the built-in service publishes no rate for: it answers 404 for them.
const WITHOUT_RATE = new Set(['ARS', 'COP', 'CLP', 'PEN']);

/** The currency of a pair that the service is known to have no rate for. */
const withoutRate = (from: string, to: string) => [from, to].find((c) => WITHOUT_RATE.has(c)) ?? null;

// A service that never answers must not leave the button on "Cargando…".
export const RATE_TIMEOUT_MS = 15_000;

/** The latest-rates request of an amount. */
export const ratesUrl = (base: string, amount: number, from: string, to: string) =>
  `${base}/latest?from=${encodeURIComponent(from)}&to=${encodeURIComponent(to)}&amount=${encodeURIComponent(String(amount))}`;

/** Converts through the exchange-rate service: one request, no cache, no retry. */
export async function convertCurrency(
  amount: number,
  from: string,
  to: string,
  { base = RATES_BASE, fetcher = fetch, todayText = today(), timeoutMs = RATE_TIMEOUT_MS } = {},
): Promise<ConversionOutcome> {
  if (Number.isNaN(amount)) return { error: 'invalidAmount' };
  if (from === to) return { conversion: { result: amount, rate: 1, date: todayText } };
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const reply = await fetcher(ratesUrl(base, amount, from, to), { cache: 'no-store', signal: abort.signal });
    if (!reply.ok) {
      const code = reply.status === 404 || reply.status === 422 ? withoutRate(from, to) : null;
      return code ? { error: 'noRate', code } : { error: 'rateFetchFailed' };
    }
    const body: unknown = await reply.json();
    const rates = (body as { rates?: unknown } | null)?.rates;
    const result = rates && typeof rates === 'object' ? (rates as Record<string, unknown>)[to] : undefined;
    const code = result === undefined ? withoutRate(from, to) : null;
    if (code) return { error: 'noRate', code };
    if (typeof result !== 'number' || !Number.isFinite(result)) return { error: 'rateFetchFailed' };
    const date = (body as { date?: unknown }).date;
    return { conversion: { result, rate: amount === 0 ? result : result / amount, date: typeof date === 'string' ? date : '' } };
  } catch {
    return { error: 'rateFetchFailed' };
  } finally {
    clearTimeout(timer);
  }
}
