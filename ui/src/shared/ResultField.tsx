import { useEffect, useId, useRef } from 'react';
import { useTranslation } from 'react-i18next';

/** The answer in a read-only field: plain text, never read as markup. */
export function ResultField({ text, rows, labelKey, copyKey }: { text: string; rows: number; labelKey: string; copyKey: string }) {
  const { t } = useTranslation();
  const id = useId();
  const field = useRef<HTMLDivElement>(null);
  // An answer that arrives below the fold is brought into view.
  useEffect(() => {
    if (text) field.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [text]);
  const copy = () => {
    // A refused clipboard leaves the text in the field to copy by hand.
    try {
      void navigator.clipboard?.writeText(text).catch(() => {});
    } catch {
      /* no clipboard */
    }
  };
  return (
    <div className="form-field result-field" ref={field}>
      <div className="result-field__head">
        <label htmlFor={id}>{t(labelKey)}</label>
        <button type="button" className="btn btn-secondary" onClick={copy}>{t(copyKey)}</button>
      </div>
      <textarea id={id} className="result-field__text" readOnly rows={rows} value={text} />
    </div>
  );
}
