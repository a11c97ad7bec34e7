import { useLayoutEffect, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { HUBS } from '../screens/hubs/hubConfig';
import { ScreenActiveContext } from '../shared/screenActive';

// Hubs drawn again on each visit cost a long task after the click; the last few
// visited stay built out of the document and are put back when visited again.
export const KEPT_HUBS = 3;

// The AI hubs ask the service for its state as they open, so they are built anew.
const KEEPABLE = new Set(HUBS.filter((h) => !h.aiGated).map((h) => h.route));

export function keptHubRoute(pathname: string): string | null {
  const route = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  return KEEPABLE.has(route) ? route : null;
}

interface Kept {
  route: string;
  // Out of the document unless its hub is shown: not found, focused, tabbed to or read out.
  holder: HTMLDivElement;
  element: ReactNode;
}

/**
 * The hubs kept built, the shown one last. `active` is the hub route shown now
 * (or null) and `element` what the router gives for it.
 */
export function useKeptHubs(active: string | null, element: ReactNode, slot: RefObject<HTMLElement | null>) {
  const [kept] = useState(() => new Map<string, Kept>());
  if (active) {
    let entry = kept.get(active);
    if (!entry) {
      const holder = document.createElement('div');
      holder.style.display = 'contents';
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
    const entry = active ? kept.get(active) : undefined;
    if (entry && slot.current && entry.holder.parentNode !== slot.current) slot.current.appendChild(entry.holder);
  });
  return [...kept.values()].map(({ route, holder, element: tree }) =>
    createPortal(<ScreenActiveContext.Provider value={route === active}>{tree}</ScreenActiveContext.Provider>, holder, route),
  );
}
