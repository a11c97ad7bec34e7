import { useTranslation } from 'react-i18next';
import { Field } from '../../../shared/Field';
import { formatNumber, localeOf } from './format';

/** What a calculator shows: the result text, its stat boxes and any further lines. */
export interface MicroOutcome {
  text: string;
  stats?: [label: string, value: string][];
  lines?: string[];
  numbers?: string;
}

export interface MicroToolProps {
  show: (outcome: MicroOutcome | null) => void;
  fail: (code: string) => void;
  clearError: () => void;
}

/** The number formatter of the current interface language. */
export function useNumberFormat() {
  const { i18n } = useTranslation();
  const locale = localeOf(i18n.language);
  return (value: number, maxFraction: number) => formatNumber(value, maxFraction, locale);
}

export function NumberField({ label, value, onChange, min, max }: { label: string; value: string; onChange: (v: string) => void; min?: number; max?: number }) {
  return (
    <Field label={label}>
      {(id) => <input id={id} className="input" type="number" inputMode="decimal" min={min} max={max} step="any" value={value} onChange={(e) => onChange(e.target.value)} />}
    </Field>
  );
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
