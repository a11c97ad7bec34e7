import { useTranslation } from 'react-i18next';
import { Field } from '../../../shared/Field';
import { localeOf } from '../../../shared/localeFormat';
import { readNumber } from '../../../shared/numberInput';
import { NumberTextInput } from '../../../shared/NumberTextInput';
import { formatNumber } from './format';

/** What a calculator shows: the result text, its stat boxes and any further lines. */
export interface MicroOutcome {
  text: string;
  stats?: [label: string, value: string][];
  lines?: string[];
  numbers?: string;
}

export interface MicroToolProps {
  show: (outcome: MicroOutcome | null) => void;
  fail: (code: string, values?: Record<string, string>) => void;
  clearError: () => void;
}

/** The number formatter of the current interface language. */
export function useNumberFormat() {
  const { i18n } = useTranslation();
  const locale = localeOf(i18n.language);
  return (value: number, maxFraction: number) => formatNumber(value, maxFraction, locale);
}

/**
 * The numbers of a form's fields read by the interface language, or null after
 * showing the error of the first field that holds no readable number.
 * An empty field reads NaN: each tool decides what a missing number means.
 */
export function useNumberReader(fail: MicroToolProps['fail']) {
  const { i18n } = useTranslation();
  return (fields: readonly (readonly [label: string, text: string])[]): number[] | null => {
    const values: number[] = [];
    for (const [label, text] of fields) {
      const r = readNumber(text, i18n.language);
      if (r.kind === 'invalid') {
        fail('invalidNumber', { field: label });
        return null;
      }
      values.push(r.kind === 'number' ? r.value : Number.NaN);
    }
    return values;
  };
}

export function NumberField({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return <Field label={label}>{(id) => <NumberTextInput id={id} value={value} onChange={onChange} />}</Field>;
}

export function DateField({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return <Field label={label}>{(id) => <input id={id} className="input" type="date" value={value} onChange={(e) => onChange(e.target.value)} />}</Field>;
}

export function SelectField({ label, value, options, onChange }: { label: string; value: string; options: readonly (readonly [string, string])[]; onChange: (v: string) => void }) {
  return (
    <Field label={label}>
      {(id) => (
        <select id={id} className="select" value={value} onChange={(e) => onChange(e.target.value)}>
          {options.map(([v, text]) => (
            <option key={v} value={v}>{text}</option>
          ))}
        </select>
      )}
    </Field>
  );
}

export function RunButton({ onRun, busy = false }: { onRun: () => void; busy?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="form-actions">
      <button type="button" className="btn btn-primary" disabled={busy} onClick={onRun}>
        {busy ? t('micro.loading') : t('micro.calculate')}
      </button>
    </div>
  );
}

export function SwapButton({ onSwap }: { onSwap: () => void }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="btn btn-ghost micro-swap" onClick={onSwap}>
      {t('micro.swap')}
    </button>
  );
}
