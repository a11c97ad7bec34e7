import { useLayoutEffect, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { HUBS } from '../screens/hubs/hubConfig';
import { ScreenActiveContext } from '../shared/screenActive';

// Hubs drawn again on each visit cost a long task after the click; the last few
// visited stay built and laid out in the page, skipped while another is shown.
export const KEPT_HUBS = 3;

// The AI hubs ask the service for its state as they open, so they are built anew.
const KEEPABLE = new Set(HUBS.filter((h) => !h.aiGated).map((h) => h.route));

// The entry motions of a hub, played again when it is shown again.
const ENTRY_ANIMATIONS = new Set(['page-enter', 'hero-cascade']);

export function keptHubRoute(pathname: string): string | null {
  const route = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  return KEEPABLE.has(route) ? route : null;
}

interface Kept {
  route: string;
  // Its own box in the page. Hidden, it keeps its style and layout but is not
  // drawn, and being inert it can't be found, focused, tabbed to or read out.
  holder: HTMLDivElement;
  element: ReactNode;
}

// A hub being put away stops moving at once: a motion left running in a part
// of the page that is not drawn never reports its end to whatever waits for
// it, and an endless one would still cost every frame. The endless ones are
// held by their rate, not paused, so that the stylesheet's own resting of
// decorations keeps its hold on them. A hub shown again opens as a new one
// would: its entry motions stay in effect once played (they fill both ways),
// so rewinding them restarts them without styling the hub again. Inert and
// not drawn change in one step, so that neither restyles the hub.
const endless = (animation: Animation) => animation.effect?.getComputedTiming().endTime === Infinity;

function setShown(holder: HTMLElement, shown: boolean) {
  if (shown) {
    holder.classList.remove('kept-hub--hidden');
    holder.removeAttribute('inert');
  }
  for (const animation of holder.getAnimations?.({ subtree: true }) ?? []) {
    const name = (animation as Animation & { animationName?: string }).animationName;
    if (endless(animation)) animation.playbackRate = shown ? 1 : 0;
    else if (!shown) animation.finish();
    else if (name !== undefined && ENTRY_ANIMATIONS.has(name)) animation.currentTime = 0;
  }
  if (!shown) {
    holder.setAttribute('inert', '');
    holder.classList.add('kept-hub--hidden');
  }
}

/**
 * The hubs kept built, in `slot`, the shown one among them. `active` is the hub
 * route shown now (or null) and `element` what the router gives for it.
 * `onShown` gets the holder of a hub that has just been put back.
 */
export function useKeptHubs(
  active: string | null,
  element: ReactNode,
  slot: RefObject<HTMLElement | null>,
  onShown?: (holder: HTMLElement) => void,
) {
  const [kept] = useState(() => new Map<string, Kept>());
  if (active) {
    let entry = kept.get(active);
    if (!entry) {
      const holder = document.createElement('div');
      holder.className = 'kept-hub';
      entry = { route: active, holder, element };
      for (const oldest of kept.keys()) {
        if (kept.size < KEPT_HUBS) break;
        kept.delete(oldest);
      }
    }
    // The element of the first visit stays: the same element is not drawn again.
    kept.delete(active);
    kept.set(active, entry);
  }
  useLayoutEffect(() => {
    const place = slot.current;
    if (!place) return;
    const holders = new Set([...kept.values()].map((k) => k.holder));
    for (const child of [...place.children]) if (!holders.has(child as HTMLDivElement)) child.remove();
    for (const { route, holder } of kept.values()) {
      const shown = route === active;
      const wasShown = holder.isConnected && !holder.classList.contains('kept-hub--hidden');
      if (!holder.isConnected) place.appendChild(holder);
      if (shown === wasShown) continue;
      setShown(holder, shown);
      if (shown) onShown?.(holder);
    }
  });
  return [...kept.values()].map(({ route, holder, element: tree }) =>
    createPortal(<ScreenActiveContext.Provider value={route === active}>{tree}</ScreenActiveContext.Provider>, holder, route),
  );
}
