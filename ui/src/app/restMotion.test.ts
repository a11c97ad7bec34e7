import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MOTION_REST_AFTER_MS, MOTION_REST_CLASS, startMotionRest } from './restMotion';

const resting = () => document.documentElement.classList.contains(MOTION_REST_CLASS);
let hidden = false;
let reduced = false;
let stop: () => void = () => {};

beforeEach(() => {
  vi.useFakeTimers();
  hidden = false;
  reduced = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  window.matchMedia = ((q: string) => ({ matches: reduced && q.includes('reduce'), addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('decorations at rest', () => {
  it('move from the start and rest a few seconds after the last input', () => {
    stop = startMotionRest();
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(MOTION_REST_AFTER_MS - 100);
    window.dispatchEvent(new Event('pointermove'));
    vi.advanceTimersByTime(MOTION_REST_AFTER_MS - 100);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(200);
    expect(resting()).toBe(true);
  });

  it.each([
    ['a key', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))],
    ['the wheel', () => window.dispatchEvent(new Event('wheel'))],
    ['a press', () => window.dispatchEvent(new Event('pointerdown'))],
    ['the focus coming back', () => window.dispatchEvent(new Event('focus'))],
  ])('wake on %s', (_, input) => {
    stop = startMotionRest();
    vi.advanceTimersByTime(MOTION_REST_AFTER_MS);
    expect(resting()).toBe(true);
    input();
    expect(resting()).toBe(false);
  });

  it('rest at once when the window loses the focus or is hidden, and wake when it shows again', () => {
    stop = startMotionRest();
    window.dispatchEvent(new Event('blur'));
    expect(resting()).toBe(true);
    window.dispatchEvent(new Event('pointermove'));
    expect(resting()).toBe(false);
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(resting()).toBe(true);
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(resting()).toBe(false);
  });

  it('always rest under reduced motion, input or not', () => {
    reduced = true;
    stop = startMotionRest();
    expect(resting()).toBe(true);
    window.dispatchEvent(new Event('pointermove'));
    expect(resting()).toBe(true);
  });
});
