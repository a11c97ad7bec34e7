import { invoke } from '../../bridge/bridge';
import { hostMessage } from '../../shared/hostMessage';
import i18n from '../../i18n';
import { ensureOutputExtension } from '../../shared/outputName';

/** The save dialog with a suggested name: the chosen path with its extension, null when cancelled. */
export async function chooseOutput(suggestion: string, onError: (text: string) => void): Promise<string | null> {
  try {
    const path = await invoke('choose_pdf_output', { defaultName: suggestion, title: i18n.t('pdf.dialogs.saveResult') });
    return path ? ensureOutputExtension(path, suggestion) : null;
  } catch (err) {
    onError(hostMessage(err));
    return null;
  }
}
