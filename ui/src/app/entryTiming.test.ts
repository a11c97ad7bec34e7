import { describe, expect, it } from 'vitest';
import { catchUpFor, createEntryTiming } from './entryTiming';

describe('entry animations count from the input', () => {
  it.each([
    ['no input yet', 1000, -Infinity, 0],
    ['input a moment ago', 1070, 1000, 70],
    ['slow render, capped', 1350, 1000, 200],
    ['input long before: not its answer', 1500, 1000, 0],
    ['input stamped after now', 900, 1000, 0],
  ])('%s', (_, now, input, expected) => {
    expect(catchUpFor(now, input)).toBe(expected);
  });

  it('starts every animation of the new screen at the moment the pointer went down', () => {
    const timing = createEntryTiming();
    const stop = timing.listenForInput(window);
    const down = new Event('pointerdown');
    window.dispatchEvent(down);
    const animations = [{ currentTime: 0 }, { currentTime: null }, { currentTime: 30 }].map((a) => ({ ...a, startTime: null as number | null }));
    const screen = { getAnimations: () => animations } as unknown as Element;
    timing.catchUpEntry(screen, down.timeStamp + 50);
    expect(animations.map((a) => a.startTime)).toEqual([down.timeStamp, down.timeStamp, down.timeStamp - 30]);
    stop();
  });
});
