import { invoke } from '../../bridge/bridge';
import type { AppSettings } from '../../bridge/commands';
import { hostMessage } from '../../shared/hostMessage';

export type SaveResult = { ok: true; saved: AppSettings } | { ok: false; message: string };

const TOOL_PATH_MESSAGES = ['El archivo no existe.', 'El archivo no tiene permiso de ejecución.', 'Ese archivo parece un instalador.', 'Para '];

/**
 * Saves the screen's fields over the record as it is stored now, so that tool
 * paths set meanwhile by the components section are not written back with
 * their old values.
 */
export async function saveSettings(edited: AppSettings): Promise<SaveResult> {
  let output = (edited.output_folder ?? '').trim();
  if (output) {
    const check = await invoke('validate_directory', { path: output, requireWritable: true });
    if (!check?.exists || !check.is_dir || !check.writable) {
      return { ok: false, message: check?.message || 'Selecciona una carpeta válida.' };
    }
    output = check.normalized || output;
  }
  const current = await invoke('get_settings');
  const record: AppSettings = {
    ...current,
    output_folder: output,
    language: edited.language,
    start_with_windows: !!edited.start_with_windows,
    groq_api_key: '',
  };
  try {
    const saved = await invoke('save_settings', { settings: record });
    return { ok: true, saved };
  } catch (err) {
    const text = hostMessage(err);
    // A stored tool path that went stale blocks every save; say where to mend it.
    if (TOOL_PATH_MESSAGES.some((m) => text.startsWith(m))) {
      return { ok: false, message: `${text}\n\nUna ruta personalizada de Configuración → Componentes ya no es válida: cámbiala o quítala allí.` };
    }
    return { ok: false, message: text };
  }
}
