import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { ToolHubPage } from '../screens/hubs/ToolHubPage';
import { HUBS } from '../screens/hubs/hubConfig';

type Idle = (cb: () => void) => number;

// The first render of a screen runs its code for the first time and builds
// its styles, which costs a few hundred milliseconds after the click. Each
// hub is rendered once, hidden and away from the page, while the program is
// idle after start-up, so that the first real visit costs what later ones do.
// Hubs only: they call nothing on the host when they mount.
export function warmScreensWhenIdle(): () => void {
  const idle: Idle = (cb) =>
    typeof window.requestIdleCallback === 'function'
      ? window.requestIdleCallback(cb, { timeout: 2000 })
      : window.setTimeout(cb, 50);
  const cancelIdle = (id: number) =>
    typeof window.cancelIdleCallback === 'function' ? window.cancelIdleCallback(id) : window.clearTimeout(id);
  const queue = [...HUBS];
  let pending = 0;
  let stopped = false;

  const next = () => {
    const hub = queue.shift();
    if (!hub || stopped) return;
    const host = document.createElement('div');
    host.className = 'warm-screen';
    host.setAttribute('aria-hidden', 'true');
    host.setAttribute('inert', '');
    document.body.appendChild(host);
    const root = createRoot(host);
    try {
      flushSync(() =>
        root.render(
          <MemoryRouter initialEntries={[hub.route]}>
            <div className="page-enter">
              <ToolHubPage hub={hub} />
            </div>
          </MemoryRouter>,
        ),
      );
      void host.offsetHeight; // lays it out once as well
    } finally {
      root.unmount();
      host.remove();
    }
    pending = idle(next);
  };
  pending = idle(next);
  return () => {
    stopped = true;
    cancelIdle(pending);
  };
}
