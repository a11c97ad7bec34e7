import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { holdSubscription, invoke, listenIfHosted } from '../../bridge/bridge';
import type { ShutdownJob } from '../../bridge/events';
import { translateHostText } from '../../shared/hostText';

/** A row of the host for an editor session whose edits are in no saved file. */
const isUnsavedEdit = (job: ShutdownJob) => job.phase_label === 'Hay cambios sin guardar' && job.title.startsWith('Editar PDF: ');

export function ShutdownDialog() {
  // The listeners live as long as the window: they read the language when an event comes.
  const { t, i18n } = useTranslation();
  const [jobs, setJobs] = useState<ShutdownJob[] | null>(null);
  const [total, setTotal] = useState(0);
  const [closing, setClosing] = useState(false);
  const [message, setMessage] = useState('');
  // Asked before an update installs rather than before closing.
  const [forUpdate, setForUpdate] = useState(false);
  const keepRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const subs = [
      listenIfHosted('lumanto://shutdown-confirmation-required', ({ payload }) => {
        if (payload?.decision !== 'confirmation_required') return;
        const list = payload.active_jobs ?? [];
        setJobs(list);
        setTotal(payload.total_count || list.length || 0);
        setForUpdate(payload.purpose === 'update_install');
        setClosing(false);
      }),
      listenIfHosted('lumanto://shutdown-progress', ({ payload }) => {
        setClosing(true);
        setMessage(payload?.message ? translateHostText(payload.message) : i18n.t('app.shutdown.closing'));
      }),
      listenIfHosted('lumanto://shutdown-cancelled', () => {
        setJobs(null);
        setClosing(false);
      }),
      listenIfHosted('lumanto://shutdown-ready', () => {
        setClosing(true);
        setMessage(i18n.t('app.shutdown.closing'));
      }),
    ].map(holdSubscription);
    return () => subs.forEach((release) => release());
  }, []);

  const keepWorking = async () => {
    if (!forUpdate) {
      try {
        await invoke('cancel_app_shutdown');
      } catch {
        return;
      }
    }
    setJobs(null);
    setClosing(false);
  };

  const cancelAndClose = async () => {
    setClosing(true);
    setMessage(t('app.shutdown.cancelling'));
    try {
      if (forUpdate) await invoke('updater_install', { cancelJobs: true });
      else await invoke('confirm_app_shutdown');
    } catch {
      // A failed install shows on the update status; a failed close keeps the list.
      if (forUpdate) setJobs(null);
      setClosing(false);
      setMessage('');
    }
  };

  const asking = jobs !== null;
  useEffect(() => {
    if (!asking || closing) return;
    keepRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') void keepWorking();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [asking, closing]);

  if (!jobs && !closing) return null;
  const listed = (jobs ?? []).slice(0, 3);
  const rest = total - listed.length;
  // Unsaved edits alone hold the close: the editor's own question. With jobs
  // as well, the jobs' question says that edits go too.
  const unsaved = (jobs ?? []).filter(isUnsavedEdit).length;
  const onlyUnsaved = unsaved > 0 && unsaved === total;
  return (
    <div className="shutdown-overlay" role="alertdialog" aria-modal="true" aria-labelledby="shutdown-title">
      <div className="shutdown-dialog" onClick={(e) => e.stopPropagation()}>
        {closing ? (
          <>
            <h2 id="shutdown-title">{t('app.shutdown.closingTitle')}</h2>
            <p className="muted">{message}</p>
          </>
        ) : (
          <>
            {onlyUnsaved ? (
              <>
                <h2 id="shutdown-title">{t('pdf.editor.unsavedTitle')}</h2>
                <p>{t('pdf.editor.unsavedBody')}</p>
              </>
            ) : (
              <>
                <h2 id="shutdown-title">{t('app.shutdown.title')}</h2>
                <p>{t(forUpdate ? 'app.shutdown.bodyUpdate' : 'app.shutdown.body')}</p>
                {unsaved > 0 && <p>{t('app.shutdown.alsoUnsaved')}</p>}
                <p className="muted shutdown-dialog__count">{t('app.shutdown.count', { count: total - unsaved })}</p>
              </>
            )}
            <ul className="shutdown-job-list">
              {listed.map((j) => (
                <li key={j.id}>
                  <strong>{translateHostText(j.title)}</strong>
                  <span className="muted">
                    {j.phase_label ? translateHostText(j.phase_label) : ''}
                    {(j.progress ?? 0) > 0 ? ` · ${Math.round(j.progress ?? 0)} %` : ''}
                  </span>
                </li>
              ))}
            </ul>
            {rest > 0 && <p className="muted shutdown-dialog__count">{t('app.shutdown.more', { count: rest })}</p>}
            <div className="shutdown-actions">
              <button ref={keepRef} type="button" className="btn btn-primary" onClick={() => void keepWorking()}>
                {t(onlyUnsaved ? 'pdf.editor.unsavedStay' : 'app.shutdown.keep')}
              </button>
              <button type="button" className="btn btn-danger" onClick={() => void cancelAndClose()}>
                {t(onlyUnsaved
                  ? forUpdate ? 'app.shutdown.discardAndInstall' : 'pdf.editor.unsavedDiscard'
                  : forUpdate ? 'app.shutdown.cancelAndInstall' : 'app.shutdown.cancelAndClose')}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
