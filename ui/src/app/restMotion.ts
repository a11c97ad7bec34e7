// The web view draws in software: every frame of an endless decoration costs
// the CPU for as long as the window is open. Decorations move while someone
// uses the window and rest (the class below on the root element) a few
// seconds after the last input, while the window is hidden or has lost the
// focus, and always under reduced motion. Progress indicators are not
// decoration: the stylesheet never pauses them.
export const MOTION_REST_CLASS = 'motion-rest';
export const MOTION_REST_AFTER_MS = 5000;

const INPUT = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

/** Starts watching the window's input; returns what stops it. */
export function startMotionRest(win: Window = window, restAfterMs = MOTION_REST_AFTER_MS): () => void {
  const doc = win.document;
  const root = doc.documentElement;
  const reduced = win.matchMedia?.('(prefers-reduced-motion: reduce)');
  let timer: ReturnType<typeof setTimeout> | undefined;
  const rest = () => {
    clearTimeout(timer);
    timer = undefined;
    root.classList.add(MOTION_REST_CLASS);
  };
  const wake = () => {
    if (reduced?.matches || doc.hidden) return rest();
    // Pointer moves come many times a frame: only the first one after a rest touches the page.
    if (root.classList.contains(MOTION_REST_CLASS)) root.classList.remove(MOTION_REST_CLASS);
    clearTimeout(timer);
    timer = setTimeout(rest, restAfterMs);
  };
  const visibility = () => (doc.hidden ? rest() : wake());
  const options = { capture: true, passive: true };
  for (const name of INPUT) win.addEventListener(name, wake, options);
  win.addEventListener('blur', rest);
  win.addEventListener('focus', wake);
  doc.addEventListener('visibilitychange', visibility);
  reduced?.addEventListener?.('change', wake);
  wake();
  return () => {
    clearTimeout(timer);
    for (const name of INPUT) win.removeEventListener(name, wake, options);
    win.removeEventListener('blur', rest);
    win.removeEventListener('focus', wake);
    doc.removeEventListener('visibilitychange', visibility);
    reduced?.removeEventListener?.('change', wake);
    root.classList.remove(MOTION_REST_CLASS);
  };
}
