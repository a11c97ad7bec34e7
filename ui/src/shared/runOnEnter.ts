import type { KeyboardEvent } from 'react';

/** A key handler for a one-line field: Enter runs the screen's tool, as its button would. */
export function runOnEnter(run: () => void) {
  return (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter' || e.nativeEvent.isComposing || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    run();
  };
}
