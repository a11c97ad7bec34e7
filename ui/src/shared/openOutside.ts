import { host } from '../bridge/host';

/** Opens an outside address with the system's handler; falls back to a new browsing context. */
export async function openOutside(url: string) {
  try {
    const opener = host()?.opener;
    if (!opener) throw new Error('no opener');
    await opener.openUrl(url);
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}
