import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge/bridge';
import type { SelectedFile } from '../../bridge/commands';
import type { ToolScreenProps } from '../../catalog/types';
import { ComponentGate } from '../../shared/components/ComponentGate';
import { useComponentRequirement } from '../../shared/components/useComponentRequirement';
import { CopyButton } from '../../shared/CopyButton';
import { NumberTextInput } from '../../shared/NumberTextInput';
import { ResultPanel } from '../../shared/ResultPanel';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { CASE_MODES, convertCase, type CaseMode } from './text/convertCase';
import { checkGrammar, grammarText, type GrammarIssue } from './text/grammar';
import { paraphraseText } from './text/paraphrase';
import { statsReport, textStats } from './text/textStats';
import { generateTitles, titleCount } from './text/titles';

const OCR = 'ocr-to-text';
// Failures that name the engine may mean it went missing: check it again.
const namesOcrEngine = (text: string) => /tesseract|ocr/i.test(text);

/** The six text tools: five run here, ocr-to-text asks the host. */
export function TextToolPage({ tool, components }: ToolScreenProps) {
  const { t } = useTranslation();
  return (
    <div className="stack text-tool-page">
      <ToolPageHeader backTo="/text" backLabel={t('text.backToHub')} title={t(tool.nameKey)} lead={t(tool.descriptionKey)} />
      {tool.slug === OCR ? <OcrTool toolName={t(tool.nameKey)} needs={components} /> : <LocalTextTool key={tool.slug} slug={tool.slug} />}
    </div>
  );
}

function Stats({ text }: { text: string }) {
  const { t } = useTranslation();
  if (text.trim() === '') return null;
  const s = textStats(text);
  const chips: [string, string][] = [
    ['text.stats.words', String(s.words)],
    ['text.stats.characters', String(s.characters)],
    ['text.stats.sentences', String(s.sentences)],
    ['text.stats.reading', `${s.reading_time_min} min`],
  ];
  return (
    <div className="row text-tool__chips" aria-live="polite">
      {chips.map(([key, value]) => (
        <span key={key} className="chip">{`${t(key)}: ${value}`}</span>
      ))}
    </div>
  );
}

function LocalTextTool({ slug }: { slug: string }) {
  const { t, i18n } = useTranslation();
  const [text, setText] = useState('');
  const [topic, setTopic] = useState('');
  const [count, setCount] = useState('10');
  const [mode, setMode] = useState<CaseMode>('upper');
  const [result, setResult] = useState('');
  const [titles, setTitles] = useState<string[]>([]);
  const [issues, setIssues] = useState<GrammarIssue[] | null>(null);
  const [label, setLabel] = useState('');
  const [error, setError] = useState('');

  const run = () => {
    setError('');
    setResult('');
    setTitles([]);
    setIssues(null);
    setLabel('');
    if (slug === 'word-counter') return setResult(statsReport(textStats(text), t));
    if (slug === 'title-generator') {
      if (topic.trim() === '') return setError(t('text.needTopic'));
      return setTitles(generateTitles(topic, titleCount(count, i18n.language)));
    }
    if (text.trim() === '') return setError(t('text.needText'));
    if (slug === 'case-converter') return setResult(convertCase(text, mode));
    if (slug === 'paraphrase-text') return setResult(paraphraseText(text));
    const checked = checkGrammar(text);
    setResult(checked.corrected ?? text);
    setIssues(checked.issues);
    setLabel(checked.label);
  };

  return (
    <>
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      <section className="panel stack text-tool__panel">
        {slug === 'title-generator' ? (
          <>
            <label className="form-field">
              <span>{t('text.topicLabel')}</span>
              <input className="input" value={topic} placeholder={t('text.topicPlaceholder')} onChange={(e) => setTopic(e.target.value)} />
            </label>
            <label className="form-field">
              <span>{t('text.titleCount')}</span>
              <NumberTextInput whole value={count} onChange={setCount} />
            </label>
          </>
        ) : (
          <label className="form-field">
            <span>{t('text.textLabel')}</span>
            <textarea className="input" rows={10} value={text} placeholder={t('text.textPlaceholder')} onChange={(e) => setText(e.target.value)} />
          </label>
        )}
        {slug === 'word-counter' && <Stats text={text} />}
        {slug === 'case-converter' && (
          <label className="form-field">
            <span>{t('text.caseMode')}</span>
            <select className="select" value={mode} onChange={(e) => setMode(e.target.value as CaseMode)}>
              {CASE_MODES.map((m) => (
                <option key={m} value={m}>{t(`text.case.${m}`)}</option>
              ))}
            </select>
          </label>
        )}
        <div className="form-actions">
          <button type="button" className="btn btn-primary" onClick={run}>{t('text.run')}</button>
        </div>
        {issues && (
          <div className="stack text-tool__issues">
            <p className="muted">{`${t('text.grammarLocalNote')}: ${grammarText(label, t)}`}</p>
            <h2 className="text-tool__heading">{t('text.issues', { count: issues.length })}</h2>
            {issues.length > 0 && (
              <ul className="text-tool__issue-list">
                {issues.map((issue, i) => (
                  <li key={i}>
                    {grammarText(issue.message, t)}
                    {issue.replacements.length > 0 && <span className="muted">{` → ${issue.replacements[0]}`}</span>}
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        {titles.length > 0 && (
          <div className="stack">
            <div className="result-panel__head">
              <h2 className="text-tool__heading">{t('text.titlesResult')}</h2>
              <CopyButton text={titles.join('\n')} label={t('text.copy')} />
            </div>
            <ol className="text-tool__titles">
              {titles.map((title, i) => (
                <li key={i}>{title}</li>
              ))}
            </ol>
          </div>
        )}
        {result !== '' && <ResultPanel label={t('text.result')} text={result} rows={10} copyLabel={t('text.copy')} />}
      </section>
    </>
  );
}

function OcrTool({ toolName, needs }: { toolName: string; needs: readonly string[] }) {
  const { t } = useTranslation();
  const components = useComponentRequirement(needs);
  const [image, setImage] = useState<SelectedFile | null>(null);
  const [result, setResult] = useState('');
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);
  const fieldId = useId();

  const pick = async () => {
    try {
      const picked = await invoke('select_image_files', { title: t('text.pickImage') });
      if (picked?.length) setImage(picked[0]);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const run = async () => {
    setError('');
    setResult('');
    if (!image) return setError(t('text.needImage'));
    if (!(await components.ensureReady())) return;
    setRunning(true);
    try {
      setResult(await invoke('ocr_image_to_text', { request: { path: image.path, lang: 'spa+eng' } }));
    } catch (err) {
      const text = errorText(err);
      setError(text);
      if (namesOcrEngine(text)) await components.ensureReady();
    } finally {
      setRunning(false);
    }
  };

  return (
    <>
      <ComponentGate components={components} toolName={toolName} />
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      <section className="panel stack text-tool__panel">
        <div className="form-field">
          <label htmlFor={fieldId}>{t('text.imageLabel')}</label>
          <div className="text-tool__pick">
            <input id={fieldId} className="input" readOnly value={image ? image.name || image.path : ''} placeholder={t('text.imagePlaceholder')} />
            <button type="button" className="btn btn-secondary" onClick={() => void pick()}>{t('text.pickImage')}</button>
          </div>
          <span className="form-hint">{t('text.ocrHint')}</span>
        </div>
        <div className="form-actions">
          <button type="button" className="btn btn-primary" disabled={running || !components.ready} onClick={() => void run()}>
            {running ? t('text.running') : t('text.run')}
          </button>
        </div>
        {result !== '' && <ResultPanel label={t('text.result')} text={result} rows={10} copyLabel={t('text.copy')} />}
      </section>
    </>
  );
}

