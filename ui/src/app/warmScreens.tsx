import { Suspense, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { TOOL_ENTRIES } from '../catalog/entries';
import type { ToolEntry } from '../catalog/types';
import { ToolHubPage } from '../screens/hubs/ToolHubPage';
import { HUBS } from '../screens/hubs/hubConfig';

type Idle = (cb: () => void) => number;

// The first render of a screen runs its code for the first time and builds
// its styles, which costs a few hundred milliseconds after the click. Each
// hub is rendered once, hidden and away from the page, while the program is
// idle after start-up, so that the first real visit costs what later ones do.
// Hubs do mount: they call nothing on the host when they mount.
//
// A tool screen's code is loaded on first use, and a screen that is still
// loading when it is opened shows nothing for a moment. Each is rendered once
// beside a part that never finishes loading, so its boundary never shows it:
// the code loads, and nothing mounts (no effect runs, the host is not called).
const neverReady = new Promise<never>(() => {});
function NeverReady(): ReactNode {
  throw neverReady;
}

export function toolScreenWarmUp(entry: ToolEntry): ReactNode {
  const Screen = entry.screen!;
  const tool = { slug: entry.slug, nameKey: entry.nameKey, descriptionKey: entry.descriptionKey, categorySlug: entry.categorySlug, icon: entry.icon, status: 'implemented' as const };
  return (
    <Suspense fallback={null}>
      <Screen tool={tool} inputs={entry.inputs} components={entry.components ?? []} />
      <NeverReady />
    </Suspense>
  );
}

function warmUps(): { route: string; element: ReactNode }[] {
  const hubs = HUBS.map((hub) => ({
    route: hub.route,
    element: (
      <div className="page-enter">
        <ToolHubPage hub={hub} />
      </div>
    ),
  }));
  const seen = new Set<unknown>();
  const screens = TOOL_ENTRIES.filter((e) => e.screen && !seen.has(e.screen) && seen.add(e.screen)).map((e) => ({ route: '/', element: toolScreenWarmUp(e) }));
  return [...hubs, ...screens];
}

// Renders once, hidden and away from the page, then takes it all down.
export function renderHidden(route: string, element: ReactNode): void {
  const host = document.createElement('div');
  host.className = 'warm-screen';
  host.setAttribute('aria-hidden', 'true');
  host.setAttribute('inert', '');
  document.body.appendChild(host);
  const root = createRoot(host);
  try {
    flushSync(() => root.render(<MemoryRouter initialEntries={[route]}>{element}</MemoryRouter>));
    void host.offsetHeight; // lays it out once as well
  } finally {
    root.unmount();
    host.remove();
  }
}

export function warmScreensWhenIdle(): () => void {
  const idle: Idle = (cb) =>
    typeof window.requestIdleCallback === 'function'
      ? window.requestIdleCallback(cb, { timeout: 2000 })
      : window.setTimeout(cb, 50);
  const cancelIdle = (id: number) =>
    typeof window.cancelIdleCallback === 'function' ? window.cancelIdleCallback(id) : window.clearTimeout(id);
  const queue = warmUps();
  let pending = 0;
  let stopped = false;

  const next = () => {
    const warm = queue.shift();
    if (!warm || stopped) return;
    renderHidden(warm.route, warm.element);
    pending = idle(next);
  };
  pending = idle(next);
  return () => {
    stopped = true;
    cancelIdle(pending);
  };
}
