import { useEffect, useState } from 'react';
import { invoke } from '../../bridge/bridge';
import type { UpdateStatus } from '../../bridge/commands';

export function updateStatusLine(s: UpdateStatus | null): string {
  switch (s?.status) {
    case 'up_to_date': return 'Estás al día';
    case 'available': return `Disponible: ${s.available_version ?? ''}`;
    case 'mandatory_blocked': return `Actualización obligatoria: ${s.available_version ?? ''}`;
    case 'downloading': return `Descargando… ${Math.round(s.download_progress ?? 0)}%`;
    case 'ready_to_install': return 'Lista para instalar';
    case 'waiting_for_jobs': return 'Esperando a que terminen los trabajos activos';
    case 'error': return s.error_message || 'Error';
    default: return 'Sin comprobar';
  }
}

export function UpdatesSection({ version }: { version: string }) {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    invoke('updater_get_status').then(setStatus, () => {});
  }, []);
  const call = async (cmd: 'updater_check' | 'updater_download' | 'updater_install') => {
    setBusy(true);
    try {
      setStatus(await invoke(cmd));
    } catch {
      /* the status stays as it was */
    } finally {
      setBusy(false);
    }
  };
  const s = status?.status;
  return (
    <div className="stack updates-section">
      <h3>Actualizaciones</h3>
      <p className="muted">{`Versión instalada: ${status?.current_version || version} · Canal: ${status?.channel || 'stable'}`}</p>
      <p className="updates-section__status">{updateStatusLine(status)}</p>
      {status?.notes && <p className="muted" style={{ fontSize: 13, whiteSpace: 'pre-line' }}>{status.notes}</p>}
      <div className="row">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void call('updater_check')}>Buscar actualizaciones</button>
        {(s === 'available' || s === 'mandatory_blocked') && (
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void call('updater_download')}>Descargar</button>
        )}
        {s === 'ready_to_install' && (
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void call('updater_install')}>Instalar y reiniciar</button>
        )}
      </div>
    </div>
  );
}
