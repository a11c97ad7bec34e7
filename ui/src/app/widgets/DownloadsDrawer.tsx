import { X } from 'lucide-react';
import { useMemo } from 'react';
import { downloadStore } from '../../bridge/downloadStore';
import { useDownloadSnapshot, useDrawerOpen } from '../../bridge/useDownloads';
import { DownloadCard } from './DownloadCard';

export function DownloadsDrawer() {
  const open = useDrawerOpen();
  const snapshot = useDownloadSnapshot();
  const newest = useMemo(() => downloadStore.newest(20), [snapshot]);
  if (!open) return null;
  const close = () => downloadStore.setDrawerOpen(false);
  return (
    <>
      <div className="downloads-drawer-backdrop" onClick={close} />
      <aside className="downloads-drawer" role="dialog" aria-label="Descargas">
        <div className="downloads-drawer__head">
          <strong>Descargas</strong>
          <button type="button" className="icon-btn" aria-label="Cerrar" onClick={close}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="downloads-drawer__list scroll-y">
          {newest.length === 0 ? <p className="muted">No hay descargas todavía.</p> : newest.map((j) => <DownloadCard key={j.id} job={j} />)}
        </div>
      </aside>
    </>
  );
}
