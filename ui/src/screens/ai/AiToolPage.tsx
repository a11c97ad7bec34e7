import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import type { ToolScreenProps } from '../../catalog/types';
import { AiFieldInput } from './AiField';
import { AiGate } from '../../shared/ai/AiGate';
import { buildAiRequest, type AiFormSpec, type AiToolInputs } from './aiForms';
import { ChatPanel } from './ChatPanel';
import { ResultField } from '../../shared/ResultField';
import { useAiRun } from './useAiRun';

/** The AI writing tools: four forms and the chat. */
export function AiToolPage({ tool, inputs }: ToolScreenProps<AiToolInputs>) {
  const { t } = useTranslation();
  return (
    <div className="stack ai-tool-page">
      <ToolPageHeader backTo="/ai" backLabel={t('aiTools.backToHub')} title={t(tool.nameKey)} lead={t(tool.descriptionKey)} />
      {'form' in inputs ? <AiForm slug={tool.slug} spec={inputs.form} /> : <ChatPanel />}
    </div>
  );
}

function AiForm({ slug, spec }: { slug: string; spec: AiFormSpec }) {
  const { t, i18n } = useTranslation();
  const [values, setValues] = useState<Record<string, string>>(() => ({ ...spec.initial }));
  const ai = useAiRun();
  return (
    <AiGate runtimeError={ai.gateError} onClearRuntimeError={() => ai.setError(null)}>
      {ai.shownError && <div className="alert alert--error" role="alert">{ai.shownError}</div>}
      <section className="panel stack ai-form tool-form-card">
        <div className="form-grid">
          {spec.fields.map((f) => (
            <AiFieldInput key={f.key} field={f} value={values[f.key] ?? ''} onChange={(v) => setValues((old) => ({ ...old, [f.key]: v }))} />
          ))}
        </div>
        <button type="button" className="btn btn-primary" disabled={ai.running} onClick={() => void ai.run(() => buildAiRequest(slug, spec, values, i18n.language))}>
          {ai.running ? t('aiTools.running') : t('aiTools.run')}
        </button>
        {ai.result && <ResultField text={ai.result} rows={12} labelKey="aiTools.result" copyKey="aiTools.copy" />}
      </section>
    </AiGate>
  );
}
