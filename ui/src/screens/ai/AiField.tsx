import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { NumberTextInput } from '../../shared/NumberTextInput';
import type { AiField } from './aiForms';

/** One input of an AI form tool, bound to its value by key. */
export function AiFieldInput({ field, value, onChange }: { field: AiField; value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation();
  const id = useId();
  let control;
  if (field.kind === 'text') {
    control = <textarea id={id} rows={8} value={value} placeholder={t(field.placeholderKey)} onChange={(e) => onChange(e.target.value)} />;
  } else if (field.kind === 'line') {
    control = <input id={id} className="input" type="text" value={value} placeholder={t(field.placeholderKey)} onChange={(e) => onChange(e.target.value)} />;
  } else if (field.kind === 'count') {
    control = <NumberTextInput id={id} whole value={value} onChange={onChange} />;
  } else {
    control = (
      <select id={id} className="select" value={value} onChange={(e) => onChange(e.target.value)}>
        {field.choices.map(([v, key]) => (
          <option key={v} value={v}>{t(key)}</option>
        ))}
      </select>
    );
  }
  return (
    <div className={`form-field ${field.kind === 'text' ? 'form-field--span-12' : 'form-field--span-6'}`}>
      <label htmlFor={id}>{t(field.labelKey)}</label>
      {control}
      {field.kind === 'count' && <span className="form-hint">{t('aiTools.countHint')}</span>}
    </div>
  );
}
