import { useTranslation } from 'react-i18next';
import { unreadableNumber } from './numberInput';

/**
 * A number field read by the interface language, marked when its text is no
 * number of that language. A text field, not type="number": Chromium reads
 * that one by the system's locale.
 */
export function NumberTextInput({ id, value, onChange, whole = false }: { id?: string; value: string; onChange: (v: string) => void; whole?: boolean }) {
  const { i18n } = useTranslation();
  return (
    <input
      id={id}
      className="input"
      type="text"
      inputMode={whole ? 'numeric' : 'decimal'}
      autoComplete="off"
      spellCheck={false}
      aria-invalid={unreadableNumber(value, i18n.language) || undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
