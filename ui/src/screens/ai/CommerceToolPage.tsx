import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import type { ToolScreenProps } from '../../catalog/types';
import { AiGate } from '../../shared/ai/AiGate';
import { buildCommerceRequest, WIDE_FIELDS, type CommerceInputs } from './commerce';
import { ResultField } from '../../shared/ResultField';
import { useAiRun } from './useAiRun';

/** The ten commerce generators on one form: the product, then the facts its slug asks for. */
export function CommerceToolPage({ tool, inputs }: ToolScreenProps<CommerceInputs>) {
  const { t } = useTranslation();
  const extra = inputs.fields;
  const [values, setValues] = useState<Record<string, string>>({});
  const ai = useAiRun();
  const set = (key: string) => (v: string) => setValues((old) => ({ ...old, [key]: v }));
  return (
    <div className="stack ai-tool-page">
      <ToolPageHeader backTo="/commerce" backLabel={t('commerce.backToHub')} title={t(tool.nameKey)} lead={t(tool.descriptionKey)} />
      <AiGate runtimeError={ai.gateError} onClearRuntimeError={() => ai.setError(null)}>
        {ai.shownError && <div className="alert alert--error" role="alert">{ai.shownError}</div>}
        <section className="panel stack ai-form tool-form-card">
          <div className="form-grid">
            <CommerceField name="product_name" value={values.product_name ?? ''} onChange={set('product_name')} required />
            <CommerceField name="product_features" value={values.product_features ?? ''} onChange={set('product_features')} rows={4} />
            {extra.map((name) => (
              <CommerceField key={name} name={name} value={values[name] ?? ''} onChange={set(name)} rows={WIDE_FIELDS.has(name) ? 3 : undefined} />
            ))}
          </div>
          <button type="button" className="btn btn-primary" disabled={ai.running} onClick={() => void ai.run(() => buildCommerceRequest(tool.slug, extra, values))}>
            {ai.running ? t('commerce.running') : t('commerce.run')}
          </button>
          {ai.result && <ResultField text={ai.result} rows={14} labelKey="commerce.result" copyKey="commerce.copy" />}
        </section>
      </AiGate>
    </div>
  );
}

function CommerceField({ name, value, onChange, rows, required }: { name: string; value: string; onChange: (v: string) => void; rows?: number; required?: boolean }) {
  const { t } = useTranslation();
  const id = useId();
  const label = t(`commerce.fields.${name}`, { defaultValue: name.replace(/_/g, ' ') });
  const placeholder = t(`commerce.placeholders.${name}`, { defaultValue: '' });
  return (
    <div className={`form-field ${rows ? 'form-field--span-12' : 'form-field--span-6'}`}>
      <label htmlFor={id}>{label}</label>
      {rows ? (
        <textarea id={id} rows={rows} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <input id={id} className="input" type="text" value={value} placeholder={placeholder} required={required} onChange={(e) => onChange(e.target.value)} />
      )}
    </div>
  );
}
