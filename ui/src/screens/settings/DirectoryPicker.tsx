import { FolderOpen } from 'lucide-react';
import { useState } from 'react';
import { errorText, invoke } from '../../bridge/bridge';

const ask = async (q: string) => !!(await Promise.resolve(window.confirm(q)));

/** Runs the folder choice: pick, validate, offer to create. Returns the folder or null; throws a message. */
export async function pickFolder(title: string): Promise<string | null> {
  const path = await invoke('pick_directory', { title });
  if (!path) return null;
  let check = await invoke('validate_directory', { path, requireWritable: true });
  if (!check.exists) {
    if (!(await ask('La carpeta seleccionada no existe.\n¿Deseas crearla?'))) return null;
    await invoke('create_directory', { path });
    check = await invoke('validate_directory', { path, requireWritable: true });
    if (!check.exists || !check.is_dir || !check.writable) throw check.message || 'No se pudo preparar la carpeta.';
    return check.normalized || path;
  }
  if (!check.is_dir) throw 'La ruta seleccionada no es una carpeta.';
  if (!check.writable) throw check.message || 'No hay permiso de escritura en esa carpeta.';
  return check.normalized || path;
}

export function DirectoryPicker({
  label, value, onChange, title = 'Seleccionar carpeta', hint, id,
}: { label: string; value: string; onChange: (v: string) => void; title?: string; hint?: string; id: string }) {
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const pick = async () => {
    setError('');
    setWorking(true);
    try {
      const chosen = await pickFolder(title);
      if (chosen) onChange(chosen);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setWorking(false);
    }
  };
  const open = async () => {
    setError('');
    try {
      await invoke('open_directory', { path: value });
    } catch (err) {
      setError(errorText(err));
    }
  };
  return (
    <div className="directory-picker field form-field">
      <label htmlFor={id}>{label}</label>
      <div className="directory-picker__row">
        <div id={id} className="directory-picker__path" tabIndex={0} title={value}>
          <span className="truncate">{value || 'Sin carpeta seleccionada'}</span>
        </div>
        <button type="button" className="btn btn-secondary" disabled={working} onClick={() => void pick()}>
          <FolderOpen size={16} aria-hidden="true" />
          Cambiar carpeta
        </button>
        <button type="button" className="btn btn-ghost" aria-label="Abrir carpeta" title="Abrir carpeta" disabled={!value || working} onClick={() => void open()}>
          Abrir
        </button>
      </div>
      {hint && <div className="form-field__hint form-hint">{hint}</div>}
      {error && <div className="form-field__error form-error" role="alert">{error}</div>}
    </div>
  );
}
