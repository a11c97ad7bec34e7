import { randomIntBetween } from '../../../shared/random';

export interface RandomRequest {
  min: number;
  max: number;
  count: number;
  unique: boolean;
}

export type RandomOutcome = { numbers: number[] } | { error: 'invalidRange' | 'notEnoughUnique' };

/** The count field: whole numbers, 1 when zero or not a number, within 1..100. */
export function randomCount(value: number): number {
  const n = Math.floor(value);
  return Math.min(100, Math.max(1, !n ? 1 : n));
}

/** Uniform integers between the bounds (rounded inwards), without repeats when asked. */
export function randomNumbers({ min, max, count, unique }: RandomRequest, draw = randomIntBetween): RandomOutcome {
  const low = Math.ceil(min);
  const high = Math.floor(max);
  // Beyond the safe integers a range can't be drawn from uniformly.
  if (!Number.isSafeInteger(low) || !Number.isSafeInteger(high) || low > high || !Number.isSafeInteger(high - low + 1))
    return { error: 'invalidRange' };
  const n = randomCount(count);
  if (unique && n > high - low + 1) return { error: 'notEnoughUnique' };
  const numbers: number[] = [];
  const seen = new Set<number>();
  while (numbers.length < n) {
    const v = draw(low, high);
    if (unique && seen.has(v)) continue;
    seen.add(v);
    numbers.push(v);
  }
  return { numbers };
}
