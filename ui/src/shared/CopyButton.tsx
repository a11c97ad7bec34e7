import { useEffect, useRef, useState } from 'react';

export const COPIED_MS = 1500;

/** Writes text to the clipboard; false when the web view refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/**
 * "Copiar", and "Copiado" for 1.5 s after a write when the screen has that
 * text, while the text shown is the one written. A refused write is ignored:
 * the text stays on the screen to copy by hand.
 */
export function CopyButton({ text, label, copiedLabel }: { text: string; label: string; copiedLabel?: string }) {
  // Which text was written, not a flag reset by an effect when the text
  // changes: such an effect, run late, would undo a copy made just after.
  const [copiedText, setCopiedText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    if (!(await copyText(text))) return;
    setCopiedText(text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopiedText(null), COPIED_MS);
  };
  return (
    <button type="button" className="btn btn-secondary" onClick={() => void copy()}>
      {copiedText === text && copiedLabel ? copiedLabel : label}
    </button>
  );
}
