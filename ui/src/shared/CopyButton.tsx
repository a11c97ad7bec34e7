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
 * text. A refused write is ignored: the text stays on the screen to copy by hand.
 */
export function CopyButton({ text, label, copiedLabel }: { text: string; label: string; copiedLabel?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  // A new text is not the copied one.
  useEffect(() => {
    clearTimeout(timer.current);
    setCopied(false);
  }, [text]);
  const copy = async () => {
    if (!(await copyText(text))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <button type="button" className="btn btn-secondary" onClick={() => void copy()}>
      {copied && copiedLabel ? copiedLabel : label}
    </button>
  );
}
