import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useLocation, useNavigate, useNavigationType, useOutlet } from 'react-router';
import { downloadStore } from '../bridge/downloadStore';
import { ConnectivityBanner } from './widgets/ConnectivityBanner';
import { DownloadsDrawer } from './widgets/DownloadsDrawer';
import { Sidebar } from './Sidebar';
import { Topbar } from './Topbar';
import { layoutModeFor, readSidebarPreference, writeSidebarPreference } from './layout';
import { createEntryTiming } from './entryTiming';
import { warmScreensWhenIdle } from './warmScreens';
import { keptHubRoute, useKeptHubs } from './keptHubs';

function useWindowWidth() {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 1280 : window.innerWidth));
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

/**
 * Every new history entry opens the content area at its top; going back or
 * forward puts it where that entry was left.
 */
function useScrollPerEntry(area: RefObject<HTMLElement | null>) {
  const { key } = useLocation();
  const type = useNavigationType();
  const positions = useRef(new Map<string, number>());
  const current = useRef(key);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onScroll = () => positions.current.set(current.current, el.scrollTop);
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => el.removeEventListener('scroll', onScroll);
  }, [area]);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el || current.current === key) return;
    current.current = key;
    el.scrollTop = type === 'POP' ? (positions.current.get(key) ?? 0) : 0;
  }, [area, key, type]);
}

export function PageTransition() {
  const { pathname } = useLocation();
  const screen = useRef<HTMLDivElement>(null);
  const [timing] = useState(createEntryTiming);
  const slot = useRef<HTMLDivElement>(null);
  const outlet = useOutlet();
  const hub = keptHubRoute(pathname);
  const kept = useKeptHubs(hub, outlet, slot, (holder) => timing.catchUpEntry(holder));
  useEffect(() => timing.listenForInput(), [timing]);
  useLayoutEffect(() => {
    if (screen.current && !hub) timing.catchUpEntry(screen.current);
  }, [pathname]);
  // A new element on every other screen, so that its entry plays again; the
  // kept hubs follow it, so that a screen's own controls come first.
  return (
    <>
      {hub ? null : (
        <div className="page-enter" key={pathname} ref={screen}>
          {outlet}
        </div>
      )}
      <div className="kept-hubs" ref={slot} />
      {kept}
    </>
  );
}

export function AppShell() {
  const width = useWindowWidth();
  const [preferExpanded, setPreferExpanded] = useState(readSidebarPreference);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const mode = layoutModeFor(width, preferExpanded);
  const content = useRef<HTMLElement>(null);
  useScrollPerEntry(content);

  useEffect(() => {
    void downloadStore.start();
  }, []);
  useEffect(() => warmScreensWhenIdle(), []);
  useEffect(() => {
    if (mode !== 'drawer') setDrawerOpen(false);
  }, [mode]);
  useEffect(() => {
    if (!drawerOpen) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setDrawerOpen(false);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [drawerOpen]);

  const toggle = () => {
    if (mode === 'drawer') return setDrawerOpen((o) => !o);
    const next = !preferExpanded;
    setPreferExpanded(next);
    writeSidebarPreference(next);
  };
  const flush = pathname.startsWith('/curriculum/studio/');
  const shellClass = `app-shell${mode === 'compact' ? ' app-shell--compact' : ''}${mode === 'drawer' ? ' app-shell--drawer' : ''}`;
  return (
    <div className={shellClass} data-layout={mode}>
      <Sidebar mode={mode} drawerOpen={drawerOpen} navigate={navigate} closeDrawer={() => setDrawerOpen(false)} />
      <div className="main-column">
        <Topbar mode={mode} onToggle={toggle} />
        <ConnectivityBanner />
        <main ref={content} className={`content-scroll scroll-y${flush ? ' content-scroll--flush' : ''}`}>
          <div className={`page-container${flush ? ' page-container--flush' : ''}`}>
            <PageTransition />
          </div>
        </main>
      </div>
      <DownloadsDrawer />
    </div>
  );
}
