import { ArrowUp } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';
import type { UpdateStatus } from '../../bridge/commands';
import i18n from '../../i18n';

const SHOWN = ['available', 'mandatory_blocked', 'downloading', 'ready_to_install', 'waiting_for_jobs'];

export function updateLabel(s: UpdateStatus, t: (key: string, values?: Record<string, unknown>) => string = i18n.t.bind(i18n)): string {
  switch (s.status) {
    case 'downloading':
      return t('app.update.downloading', { pct: Math.round(s.download_progress ?? 0) });
    case 'ready_to_install':
      return t('app.update.install');
    case 'waiting_for_jobs':
      return t('app.update.waiting');
    default:
      return t(s.mandatory ? 'app.update.mandatory' : 'app.update.available', { version: s.available_version ?? '' });
  }
}

export function UpdatePill() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const keep = (s: UpdateStatus) => alive.current && s && setStatus(s);
    invoke('updater_get_status').then(keep, () => {});
    const timer = window.setTimeout(() => invoke('updater_check').then(keep, () => {}), 2500);
    return () => {
      alive.current = false;
      window.clearTimeout(timer);
    };
  }, []);

  if (!status || !SHOWN.includes(status.status)) return null;

  const click = async () => {
    if (busy) return;
    setBusy(true);
    try {
      if (status.status === 'available' || status.status === 'mandatory_blocked') setStatus(await invoke('updater_download'));
      // With jobs running, the host asks first in the closing dialog.
      else if (status.status === 'ready_to_install') setStatus(await invoke('updater_install', {}));
    } catch {
      /* the host's error shows on the next status */
    }
    setBusy(false);
    try {
      const s = await invoke('updater_get_status');
      if (s && alive.current) setStatus(s);
    } catch {
      /* keeps the last status */
    }
  };

  return (
    <button
      type="button"
      className={`update-pill${status.mandatory ? ' update-pill--mandatory' : ''}`}
      title={status.error_message || undefined}
      disabled={busy || status.status === 'waiting_for_jobs'}
      onClick={() => void click()}
    >
      <ArrowUp size={14} aria-hidden="true" />
      <span>{updateLabel(status, t)}</span>
    </button>
  );
}
