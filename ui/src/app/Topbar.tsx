import { ChevronDown, Download, LogOut, Menu, PanelLeftClose, PanelLeftOpen, User } from 'lucide-react';
import { useContext, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UNSAFE_DataRouterContext, useLocation, useNavigate } from 'react-router';
import { invoke } from '../bridge/bridge';
import { downloadStore, isTerminal } from '../bridge/downloadStore';
import { useConnectivity, useDownloadSnapshot } from '../bridge/useDownloads';
import { UpdatePill } from './widgets/UpdatePill';
import { sectionLabelKey, type LayoutMode } from './layout';
import { session, useSessionEmail } from '../bridge/session';

// A status element: the label is what assistive technology reads, and a
// state change is announced without moving the focus.
export function ConnectivityDot() {
  const { t } = useTranslation();
  const c = useConnectivity();
  const dot = (variant: string, text: string) => (
    <span className={`connectivity-dot${variant}`} role="status" title={text} aria-label={text} />
  );
  if (c.state === 'online') return dot('', t('app.connected'));
  if (c.state === 'offline' || c.state === 'captive_portal_suspected') return dot(' connectivity-dot--err', t('app.offline'));
  if (c.state === 'service_unavailable' || c.state === 'limited') return dot(' connectivity-dot--warn', c.message || t('app.limited'));
  return null;
}

export function DownloadsButton() {
  const { t } = useTranslation();
  const jobs = useDownloadSnapshot();
  const active = jobs.filter((j) => !isTerminal(j.status)).length;
  return (
    <button type="button" className="downloads-btn" aria-label={t('app.downloads')} title={t('app.downloads')} onClick={() => downloadStore.setDrawerOpen(true)}>
      <Download size={18} aria-hidden="true" />
      {active > 0 && <span className="downloads-btn__badge">{active}</span>}
    </button>
  );
}

export function AccountMenu() {
  const { t } = useTranslation();
  const email = useSessionEmail();
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const dataRouter = useContext(UNSAFE_DataRouterContext);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  if (!email) return null;
  const signOut = () => {
    session.signedOut();
    // The user is on the sign-in screen either way.
    void invoke('account_logout').catch(() => {});
  };
  // The way to the sign-in screen is taken first, so that a screen holding
  // unsaved work can ask; the session ends only once the user got there.
  const logout = () => {
    setOpen(false);
    const router = dataRouter?.router;
    if (!router) {
      signOut();
      navigate('/login', { replace: true });
      return;
    }
    let held = false;
    const stop = router.subscribe((state) => {
      if (state.location.pathname === '/login') {
        stop();
        signOut();
      } else if ([...state.blockers.values()].some((b) => b.state !== 'unblocked')) {
        held = true;
      } else if (held) {
        // Asked and stayed.
        stop();
      }
    });
    void Promise.resolve(navigate('/login', { replace: true })).then(() => {
      if (!held && router.state.location.pathname !== '/login') stop();
    });
  };
  return (
    <div className="account-menu" ref={root}>
      <button type="button" className="account-menu__btn" aria-expanded={open} title={email} onClick={() => setOpen(!open)}>
        <User size={16} aria-hidden="true" />
        <span className="truncate">{email}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <div className="account-menu__panel" role="menu">
          <button type="button" role="menuitem" className="account-menu__item" onClick={() => { setOpen(false); navigate('/settings?section=general'); }}>
            {t('app.accountSettings')}
          </button>
          <button type="button" role="menuitem" className="account-menu__item" onClick={logout}>
            <LogOut size={16} aria-hidden="true" />
            {t('app.signOut')}
          </button>
        </div>
      )}
    </div>
  );
}

export function Topbar({ mode, onToggle }: { mode: LayoutMode; onToggle: () => void }) {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const Icon = mode === 'drawer' ? Menu : mode === 'compact' ? PanelLeftOpen : PanelLeftClose;
  return (
    <header className="topbar">
      <div className="topbar__section">
        <button type="button" className="icon-btn" aria-label={t(mode === 'drawer' ? 'app.openMenu' : 'app.toggleSidebar')} onClick={onToggle}>
          <Icon size={20} aria-hidden="true" />
        </button>
        <div className="topbar__crumb">
          <strong>{t('app.name')}</strong>
          {' / '}
          <span className="topbar__crumb-current">{t(sectionLabelKey(pathname))}</span>
        </div>
      </div>
      <div className="topbar__section topbar__section--grow topbar__search" />
      <div className="topbar__section">
        <UpdatePill />
        <ConnectivityDot />
        <DownloadsButton />
        <AccountMenu />
      </div>
    </header>
  );
}
