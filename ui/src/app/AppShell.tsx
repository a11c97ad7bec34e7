import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router';
import { downloadStore } from '../bridge/downloadStore';
import { ConnectivityBanner } from './widgets/ConnectivityBanner';
import { DownloadsDrawer } from './widgets/DownloadsDrawer';
import { Sidebar } from './Sidebar';
import { Topbar } from './Topbar';
import { layoutModeFor, readSidebarPreference, writeSidebarPreference } from './layout';
import { catchUpEntry, listenForInput } from './entryTiming';
import { warmScreensWhenIdle } from './warmScreens';

function useWindowWidth() {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 1280 : window.innerWidth));
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

export function PageTransition() {
  const { pathname } = useLocation();
  const screen = useRef<HTMLDivElement>(null);
  useEffect(() => listenForInput(), []);
  useLayoutEffect(() => {
    if (screen.current) catchUpEntry(screen.current);
  }, [pathname]);
  return (
    <div className="page-enter" key={pathname} ref={screen}>
      <Outlet />
    </div>
  );
}

export function AppShell() {
  const width = useWindowWidth();
  const [preferExpanded, setPreferExpanded] = useState(readSidebarPreference);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const mode = layoutModeFor(width, preferExpanded);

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
        <main className={`content-scroll scroll-y${flush ? ' content-scroll--flush' : ''}`}>
          <div className={`page-container${flush ? ' page-container--flush' : ''}`}>
            <PageTransition />
          </div>
        </main>
      </div>
      <DownloadsDrawer />
    </div>
  );
}
