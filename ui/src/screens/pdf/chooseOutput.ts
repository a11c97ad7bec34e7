import { errorText, invoke } from '../../bridge/bridge';
import { ensureOutputExtension } from '../../shared/outputName';

/** The save dialog with a suggested name: the chosen path with its extension, null when cancelled. */
export async function chooseOutput(suggestion: string, onError: (text: string) => void): Promise<string | null> {
  try {
    const path = await invoke('choose_pdf_output', { defaultName: suggestion });
    return path ? ensureOutputExtension(path, suggestion) : null;
  } catch (err) {
    onError(errorText(err));
    return null;
  }
}
