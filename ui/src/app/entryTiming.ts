// A screen's entry animations count from the user's action that opened it,
// not from the moment its page was built: the time spent rendering is taken
// out of the animation instead of being added before it, so what was clicked
// starts showing at once while the motion and its stagger still play.

// Longer than this since the input, and the new screen was not its answer.
const INPUT_WINDOW_MS = 400;
// Never more than this much of an entry is skipped.
const MAX_CATCH_UP_MS = 200;

// How far the entry should be by now, for an input at `input`.
export function catchUpFor(now: number, input: number): number {
  const since = now - input;
  if (!(since > 0) || since > INPUT_WINDOW_MS) return 0;
  return Math.min(since, MAX_CATCH_UP_MS);
}

/** The last input of one window, and the anchoring of new screens to it. */
export function createEntryTiming() {
  let lastInput = -Infinity;
  return {
    listenForInput(target: Window = window): () => void {
      const note = (e: Event) => {
        lastInput = e.timeStamp;
      };
      const kinds = ['pointerdown', 'keydown'] as const;
      for (const kind of kinds) target.addEventListener(kind, note, { capture: true, passive: true });
      return () => {
        for (const kind of kinds) target.removeEventListener(kind, note, { capture: true });
      };
    },

    // Anchors the entry animations of a screen that has just been built to the
    // input that opened it. A start time, unlike a current time, holds for the
    // compositor too: the frames that are still to be rastered and drawn show
    // the motion where it should be by then, instead of starting it over.
    catchUpEntry(screen: Element, now: number = performance.now()): void {
      const ms = catchUpFor(now, lastInput);
      if (ms === 0 || typeof screen.getAnimations !== 'function') return;
      const anchor = now - ms;
      for (const animation of screen.getAnimations({ subtree: true })) {
        const at = animation.currentTime;
        if (typeof at === 'number' || at === null) animation.startTime = anchor - (at ?? 0);
      }
    },
  };
}
