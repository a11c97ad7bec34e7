import { useId } from 'react';
import { CopyButton } from './CopyButton';

export interface ResultPanelProps {
  label: string;
  text: string;
  copyLabel: string;
  copiedLabel?: string;
  /** A read-only text area of this many lines; without it a panel of preformatted text. */
  rows?: number;
  className?: string;
}

/** A tool's result under its heading with the copy button; always plain text, never markup. */
export function ResultPanel({ label, text, copyLabel, copiedLabel, rows, className }: ResultPanelProps) {
  const id = useId();
  return (
    <div className={`result-panel stack${className ? ` ${className}` : ''}`}>
      <div className="result-panel__head">
        {rows ? <label htmlFor={id}>{label}</label> : <h2 id={id}>{label}</h2>}
        <CopyButton text={text} label={copyLabel} copiedLabel={copiedLabel} />
      </div>
      {rows ? (
        <textarea id={id} className="result-panel__area" readOnly rows={rows} value={text} />
      ) : (
        <pre className="result-panel__text" aria-labelledby={id}>{text}</pre>
      )}
    </div>
  );
}
