import { useEffect, useRef, useState } from 'react';
import { holdSubscription, invoke, listenIfHosted } from '../../bridge/bridge';
import type { ShutdownJob } from '../../bridge/events';

const word = (n: number) => (n === 1 ? 'trabajo' : 'trabajos');

export function ShutdownDialog() {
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
        setMessage(payload?.message || 'Cerrando Lumanto…');
      }),
      listenIfHosted('lumanto://shutdown-cancelled', () => {
        setJobs(null);
        setClosing(false);
      }),
      listenIfHosted('lumanto://shutdown-ready', () => {
        setClosing(true);
        setMessage('Cerrando Lumanto…');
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
    setMessage('Cancelando trabajos y limpiando archivos temporales…');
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
  return (
    <div className="shutdown-overlay" role="alertdialog" aria-modal="true" aria-labelledby="shutdown-title">
      <div className="shutdown-dialog" onClick={(e) => e.stopPropagation()}>
        {closing ? (
          <>
            <h2 id="shutdown-title">Cerrando Lumanto</h2>
            <p className="muted">{message}</p>
          </>
        ) : (
          <>
            <h2 id="shutdown-title">Hay trabajos en curso</h2>
            <p>
              {forUpdate
                ? 'Lumanto está descargando o procesando archivos. Si instalas la actualización ahora, los trabajos activos serán cancelados y los archivos incompletos podrían eliminarse.'
                : 'Lumanto está descargando o procesando archivos. Si cierras ahora, los trabajos activos serán cancelados y los archivos incompletos podrían eliminarse.'}
            </p>
            <p className="muted shutdown-dialog__count">{`${total} ${word(total)} en curso`}</p>
            <ul className="shutdown-job-list">
              {listed.map((j) => (
                <li key={j.id}>
                  <strong>{j.title}</strong>
                  <span className="muted">
                    {j.phase_label ?? ''}
                    {(j.progress ?? 0) > 0 ? ` · ${Math.round(j.progress ?? 0)} %` : ''}
                  </span>
                </li>
              ))}
            </ul>
            {rest > 0 && <p className="muted shutdown-dialog__count">{`y ${rest} ${word(rest)} más`}</p>}
            <div className="shutdown-actions">
              <button ref={keepRef} type="button" className="btn btn-primary" onClick={() => void keepWorking()}>
                Seguir trabajando
              </button>
              <button type="button" className="btn btn-danger" onClick={() => void cancelAndClose()}>
                {forUpdate ? 'Cancelar trabajos e instalar' : 'Cancelar trabajos y cerrar'}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
