import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';
import type { UpdateStatus } from '../../bridge/commands';
import i18n from '../../i18n';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function updateStatusLine(s: UpdateStatus | null, t: Translate = i18n.t.bind(i18n)): string {
  const version = s?.available_version ?? '';
  switch (s?.status) {
    case 'up_to_date': return t('settings.updates.upToDate');
    case 'available': return t('settings.updates.available', { version });
    case 'mandatory_blocked': return t('settings.updates.mandatory', { version });
    case 'downloading': return t('settings.updates.downloading', { pct: Math.round(s.download_progress ?? 0) });
    case 'ready_to_install': return t('settings.updates.ready');
    case 'waiting_for_jobs': return t('settings.updates.waiting');
    case 'error': return s.error_message || t('settings.updates.error');
    default: return t('settings.updates.unchecked');
  }
}

export function UpdatesSection({ version }: { version: string }) {
  const { t } = useTranslation();
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [downloading, setDownloading] = useState(false);
  useEffect(() => {
    invoke('updater_get_status').then(setStatus, () => {});
  }, []);
  const call = async (cmd: 'updater_check' | 'updater_download' | 'updater_install') => {
    setBusy(true);
    if (cmd === 'updater_download') setDownloading(true);
    try {
      // With jobs running, the host asks first in the closing dialog.
      setStatus(cmd === 'updater_install' ? await invoke(cmd, {}) : await invoke(cmd));
    } catch {
      // The host records a failure in the status: show that one.
      await invoke('updater_get_status').then(setStatus, () => {});
    } finally {
      setBusy(false);
      setDownloading(false);
    }
  };
  const cancelDownload = () => invoke('updater_cancel_download').then(setStatus, () => {});
  const s = status?.status;
  return (
    <div className="stack updates-section">
      <h3>{t('settings.updates.title')}</h3>
      <p className="muted">{t('settings.updates.installed', { version: status?.current_version || version, channel: status?.channel || 'stable' })}</p>
      <p className="updates-section__status">{updateStatusLine(status, t)}</p>
      {status?.notes && <p className="muted" style={{ fontSize: 13, whiteSpace: 'pre-line' }}>{status.notes}</p>}
      <div className="row">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void call('updater_check')}>{t('settings.updates.check')}</button>
        {(s === 'available' || s === 'mandatory_blocked') && (
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void call('updater_download')}>{t('settings.updates.download')}</button>
        )}
        {(downloading || s === 'downloading') && (
          <button type="button" className="btn btn-secondary" onClick={() => void cancelDownload()}>{t('settings.updates.cancelDownload')}</button>
        )}
        {s === 'ready_to_install' && (
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void call('updater_install')}>{t('settings.updates.install')}</button>
        )}
      </div>
    </div>
  );
}
