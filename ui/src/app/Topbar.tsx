import { ChevronDown, Download, LogOut, Menu, PanelLeftClose, PanelLeftOpen, User } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { invoke } from '../bridge/bridge';
import { downloadStore, isTerminal } from '../bridge/downloadStore';
import { useConnectivity, useDownloadSnapshot } from '../bridge/useDownloads';
import { UpdatePill } from './widgets/UpdatePill';
import { sectionLabelKey, type LayoutMode } from './layout';
import { session, useSessionEmail } from '../bridge/session';

export function ConnectivityDot() {
  const c = useConnectivity();
  if (c.state === 'online') return <span className="connectivity-dot" title="Conectado" aria-label="Conectado" />;
  if (c.state === 'offline' || c.state === 'captive_portal_suspected') return <span className="connectivity-dot connectivity-dot--err" title="Sin conexión" />;
  if (c.state === 'service_unavailable' || c.state === 'limited') return <span className="connectivity-dot connectivity-dot--warn" title={c.message || 'Conexión limitada'} />;
  return null;
}

export function DownloadsButton() {
  const jobs = useDownloadSnapshot();
  const active = jobs.filter((j) => !isTerminal(j.status)).length;
  return (
    <button type="button" className="downloads-btn" aria-label="Descargas" title="Descargas" onClick={() => downloadStore.setDrawerOpen(true)}>
      <Download size={18} aria-hidden="true" />
      {active > 0 && <span className="downloads-btn__badge">{active}</span>}
    </button>
  );
}

export function AccountMenu() {
  const email = useSessionEmail();
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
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
  const logout = async () => {
    setOpen(false);
    try {
      await invoke('account_logout');
    } catch {
      /* the user lands on the sign-in screen either way */
    }
    session.signedOut();
    navigate('/login', { replace: true });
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
            Cuenta y ajustes
          </button>
          <button type="button" role="menuitem" className="account-menu__item" onClick={() => void logout()}>
            <LogOut size={16} aria-hidden="true" />
            Cerrar sesión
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
