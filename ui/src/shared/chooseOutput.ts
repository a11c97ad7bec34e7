import { invoke } from '../bridge/bridge';
import { hostMessage } from './hostMessage';
import { ensureOutputExtension } from './outputName';

/** How a tool family asks: the dialog's title, and whether a chosen name without it gets the suggestion's extension. */
interface SaveDialog {
  title?: string;
  addExtension?: boolean;
}

/** The save dialog with a suggested name: the chosen path, null when cancelled; a refusal's text goes to onError. */
export async function chooseOutput(suggestion: string, onError: (text: string) => void, { title, addExtension = false }: SaveDialog = {}): Promise<string | null> {
  try {
    const path = await invoke('choose_pdf_output', title === undefined ? { defaultName: suggestion } : { defaultName: suggestion, title });
    if (!path) return null;
    return addExtension ? ensureOutputExtension(path, suggestion) : path;
  } catch (err) {
    onError(hostMessage(err));
    return null;
  }
}
