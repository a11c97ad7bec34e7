import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router';
import { TOOL_CATEGORIES } from '../catalog/categories';
import { ToolIcon } from '../catalog/icons';
import type { LayoutMode } from './layout';

interface ItemProps {
  icon: string;
  label: string;
  tip: string;
  active: boolean;
  disabled?: boolean;
  compact: boolean;
  onClick: () => void;
}

function NavItem({ icon, label, tip, active, disabled, compact, onClick }: ItemProps) {
  return (
    <div className="tooltip-wrap" data-tip={tip}>
      <button
        type="button"
        className={`nav-item${active ? ' nav-item--active' : ''}${disabled ? ' is-disabled' : ''}`}
        aria-current={active ? 'page' : undefined}
        aria-label={tip}
        title={compact ? undefined : tip}
        disabled={disabled}
        onClick={onClick}
      >
        <span className="nav-item__icon">
          <ToolIcon name={icon} size={20} />
          {disabled && compact && <span className="nav-item__dot" />}
        </span>
        {!compact && <span className="nav-item__label">{label}</span>}
        {disabled && !compact && <span className="nav-item__dot nav-item__dot--inline" />}
      </button>
    </div>
  );
}

export function Sidebar({ mode, drawerOpen, navigate, closeDrawer }: { mode: LayoutMode; drawerOpen: boolean; navigate: (to: string) => void; closeDrawer: () => void }) {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const compact = mode === 'compact';
  const go = (to: string) => {
    // The next screen goes into the click's own frame; left to the router, its
    // update waits for a task of its own after that frame is drawn.
    flushSync(() => navigate(to));
    if (mode === 'drawer') closeDrawer();
  };
  const classes = ['sidebar', compact && 'sidebar--compact', mode === 'drawer' && 'sidebar--drawer', mode === 'drawer' && drawerOpen && 'is-open'];
  return (
    <>
      {mode === 'drawer' && drawerOpen && <button type="button" className="overlay sidebar-overlay" aria-label={t('app.closeMenu')} onClick={closeDrawer} />}
      <aside className={classes.filter(Boolean).join(' ')} aria-label={t('app.navigation')}>
        <div className="sidebar__brand">
          <img className="brand-mark" src="/brand/lumanto-logo.png" width={28} height={28} alt={compact ? 'Lumanto' : ''} />
          {!compact && (
            <span className="sidebar__brand-text">
              <span className="sidebar__brand-name">Lumanto</span>
              <span className="sidebar__brand-tag">Desktop</span>
            </span>
          )}
        </div>
        <nav className="sidebar__nav sidebar-scroll scroll-y">
          <NavItem icon="home" label={t('app.home')} tip={t('app.home')} active={pathname === '/'} compact={compact} onClick={() => go('/')} />
          {TOOL_CATEGORIES.map((c) => (
            <NavItem
              key={c.slug}
              icon={c.icon}
              label={t(c.shortNameKey)}
              tip={t(c.nameKey)}
              active={pathname === c.path || pathname.startsWith(`${c.path}/`)}
              disabled={!c.enabled}
              compact={compact}
              onClick={() => go(c.path)}
            />
          ))}
        </nav>
        <div className="sidebar__footer">
          <NavItem icon="settings" label={t('app.settings')} tip={t('app.settings')} active={pathname.startsWith('/settings')} compact={compact} onClick={() => go('/settings')} />
        </div>
      </aside>
    </>
  );
}
