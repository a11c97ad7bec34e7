import { useTranslation } from 'react-i18next';
import { readField, type NumberRule } from './numberInput';

/**
 * A number field read by the interface language, marked when its text is no
 * number of that language. A text field, not type="number": Chromium reads
 * that one by the system's locale. `whole` asks for the digit keyboard; the
 * rule, where given, marks what its field refuses as well.
 */
export function NumberTextInput({ id, value, onChange, whole = false, rule }: { id?: string; value: string; onChange: (v: string) => void; whole?: boolean; rule?: NumberRule }) {
  const { i18n } = useTranslation();
  return (
    <input
      id={id}
      className="input"
      type="text"
      inputMode={whole ? 'numeric' : 'decimal'}
      autoComplete="off"
      spellCheck={false}
      aria-invalid={readField(value, i18n.language, rule).kind === 'invalid' || undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
