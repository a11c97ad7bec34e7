import { X } from 'lucide-react';
import { useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { downloadStore } from '../../bridge/downloadStore';
import { useDownloadSnapshot, useDrawerOpen } from '../../bridge/useDownloads';
import { DownloadCard } from './DownloadCard';

export function DownloadsDrawer() {
  const { t } = useTranslation();
  const open = useDrawerOpen();
  const snapshot = useDownloadSnapshot();
  const newest = useMemo(() => downloadStore.newest(20), [snapshot]);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') downloadStore.setDrawerOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  if (!open) return null;
  const close = () => downloadStore.setDrawerOpen(false);
  return (
    <>
      <div className="downloads-drawer-backdrop" onClick={close} />
      <aside className="downloads-drawer" role="dialog" aria-label={t('app.downloads')}>
        <div className="downloads-drawer__head">
          <strong>{t('app.downloads')}</strong>
          <button type="button" className="icon-btn" aria-label={t('app.close')} onClick={close}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="downloads-drawer__list scroll-y">
          {newest.length === 0 ? <p className="muted">{t('app.downloadsPanel.empty')}</p> : newest.map((j) => <DownloadCard key={j.id} job={j} />)}
        </div>
      </aside>
    </>
  );
}
