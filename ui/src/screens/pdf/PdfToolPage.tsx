import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate } from 'react-router';
import { invoke } from '../../bridge/bridge';
import type { PdfOptions, SelectedFile } from '../../bridge/commands';
import { useToolJob } from '../../bridge/useToolJob';
import type { ComponentId, PdfToolField, PdfToolSpec, ToolScreenProps } from '../../catalog/types';
import { ComponentBlockedNotice } from '../../shared/components/ComponentBlockedNotice';
import { ComponentRequiredDialog } from '../../shared/components/ComponentRequiredDialog';
import { useComponentRequirement } from '../../shared/components/useComponentRequirement';
import { buildOutputName, ensureOutputExtension, fileNameOf } from '../../shared/outputName';
import { ProgressBar } from '../../shared/ProgressBar';
import { ResultActions } from '../../shared/ResultActions';
import { SuccessNotice } from '../../shared/SuccessNotice';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { sizeText } from '../../shared/sizeText';
import { AiGate } from '../../shared/ai/AiGate';
import { isKeyRefusal, mapAiError } from '../../shared/ai/mapAiError';
import { recheckRefusedKey } from '../../shared/aiKeyStatus';
import { hostMessage, stripKindPrefix } from '../../shared/hostMessage';
import { fieldValue } from '../../shared/numberInput';
import { NumberTextInput } from '../../shared/NumberTextInput';
import { FileList } from './FileList';
import { moveFile, pickInto, totalSize } from './files';
import { PageDeletePicker } from './PageDeletePicker';
import { PageReorderPicker } from './PageReorderPicker';
import { PageRotatePicker } from './PageRotatePicker';
import { checkRun, initialOptions, namesComponent, pagesAfterPick, sizeNote, toolInputsPresent, type CheckFailure } from './runChecks';
import { UploadArea } from './UploadArea';
import { chooseOutput } from '../../shared/chooseOutput';

const UPLOAD_GROUP = { pdf: 'pdf', images: 'images', office: 'office', html: 'html', 'pdf-pair': 'pdfPair' } as const;
const PICKERS = { 'delete-pages-pdf': PageDeletePicker, 'reorder-pages-pdf': PageReorderPicker, 'rotate-pdf': PageRotatePicker } as const;
const CHOSEN_PAGES: Record<string, [string, string]> = {
  'delete-pages-pdf': ['pdf.pagePicker.chosenDelete', '—'],
  'reorder-pages-pdf': ['pdf.pageReorder.chosenOrder', '—'],
  'rotate-pdf': ['pdf.pageRotate.chosenTurns', 'pdf.pageRotate.noneYet'],
};

/** The generic screen of a PDF tool: files, options and output as its PdfToolSpec describes them. */
export function PdfToolPage({ tool, inputs: spec, components }: ToolScreenProps<PdfToolSpec | undefined>) {
  if (!spec) return <Navigate to="/pdf" replace />;
  if (spec.slug === 'merge-pdf') return <Navigate to="/pdf/merge-pdf" replace />;
  if (spec.slug === 'edit-pdf') return <Navigate to="/pdf/edit-pdf" replace />;
  return <PdfToolForm spec={spec} needs={components} nameKey={tool.nameKey} descriptionKey={tool.descriptionKey} />;
}

function PdfToolForm({ spec, needs, nameKey, descriptionKey }: { spec: PdfToolSpec; needs: readonly ComponentId[]; nameKey: string; descriptionKey: string }) {
  const { t } = useTranslation();
  const slug = spec.slug;
  const usesAi = !!spec.needsExternal?.includes('groq');
  const job = useToolJob(slug);
  const components = useComponentRequirement(needs);
  const [files, setFiles] = useState<SelectedFile[]>([]);
  const [options, setOptions] = useState<PdfOptions>(() => initialOptions(slug));
  const [chosen, setChosen] = useState('');
  const [error, setError] = useState('');
  const [note, setNote] = useState<CheckFailure | null>(null);
  const [groq, setGroq] = useState<boolean | null>(null);
  const inputTotal = useRef(0);

  const detectTools = () =>
    invoke('detect_external_tools').then(
      (r) => setGroq(typeof r?.groq_configured === 'boolean' ? r.groq_configured : null),
      () => {},
    );
  useEffect(() => {
    void detectTools();
  }, []);

  useEffect(() => {
    if (usesAi && job.error && isKeyRefusal(job.error)) void recheckRefusedKey();
  }, [usesAi, job.error]);

  // The compress result is compared with what went in.
  useEffect(() => {
    if (slug !== 'compress-pdf' || job.running || !job.resultPath || inputTotal.current <= 0) return;
    const before = inputTotal.current;
    let alive = true;
    invoke('get_file_size', { path: job.resultPath }).then(
      (after) => alive && setNote(sizeNote(before, Number(after), sizeText)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [slug, job.running, job.resultPath]);

  const suggestion = files.length ? buildOutputName(files[0].name, spec.defaultOutput) : spec.defaultOutput;
  const setOption = <K extends keyof PdfOptions>(key: K, value: PdfOptions[K]) => setOptions((o) => ({ ...o, [key]: value }));

  const pick = async () => {
    try {
      const picked = await invoke('select_tool_files', { filterName: spec.filterName, extensions: spec.extensions, title: t('pdf.dialogs.selectFiles') });
      if (!picked?.length) return;
      setFiles((list) => pickInto(list, picked, spec.maxFiles));
      setChosen('');
      setOption('pages', pagesAfterPick(slug));
    } catch (err) {
      setError(hostMessage(err));
    }
  };

  const removeFile = (index: number) => {
    setFiles((l) => l.filter((_, i) => i !== index));
    setChosen('');
    setNote(null);
    job.clearResult();
  };

  const askOutput = async () => {
    const path = await chooseOutput(suggestion, setError, { title: t('pdf.dialogs.saveResult'), addExtension: true });
    if (path) setChosen(path);
    return path;
  };

  const run = async () => {
    setError('');
    setNote(null);
    job.clearResult();
    if (!(await components.ensureReady())) return;
    const failure = await checkRun({ spec, files, options, groqConfigured: groq, pageCount: (path) => invoke('pdf_page_count', { path }) });
    if (failure) return setError(t(failure.key, failure.values));
    const margin = spec.fields.find((f) => f.type === 'margin');
    if (margin && Number.isNaN(options.margin_pt)) return setError(t('micro.errors.invalidNumber', { field: t(margin.labelKey) }));
    const output = chosen ? ensureOutputExtension(chosen, suggestion) : await askOutput();
    if (!output) return;
    inputTotal.current = totalSize(files);
    const request = { slug, input_paths: files.map((f) => f.path), output_path: output, options };
    const rejected = await job.run('run_pdf_tool', { request }, output, { progress: 5, message: t('pdf.toolRunning') });
    if (rejected && namesComponent(rejected)) await components.ensureReady();
  };

  const afterInstall = async () => {
    if (await components.afterInstall()) void detectTools();
  };

  const group = UPLOAD_GROUP[spec.inputKind] ?? 'pdf';
  const exts = spec.extensions.map((e) => e.toUpperCase()).join(', ');
  const Picker = PICKERS[slug as keyof typeof PICKERS];
  const canRun = !job.running && components.ready && files.length >= (spec.minFiles || 1) && toolInputsPresent(slug, options);
  const ordered = spec.maxFiles !== 1 && files.length > 1;
  const hostError = error || job.error;
  // The AI tools' errors read as on the AI screens; the others without their kind prefix.
  const shownError = hostError ? (usesAi ? mapAiError(hostError, t) : stripKindPrefix(hostError)) : '';
  const chosenPages = CHOSEN_PAGES[slug];
  // The hint keeps its lines once a destination is chosen, so the run button
  // below stays where it was: a series keeps its note (the field shows the
  // choice), any other tool's name is one line cut short.
  const outputHint = spec.writesOnePerPage
    ? t('pdf.outputSeriesHint')
    : chosen
      ? t('pdf.outputChosen', { name: fileNameOf(chosen) })
      : t('pdf.outputHint', { name: suggestion });

  return (
    <div className="stack pdf-tool-page">
      <ToolPageHeader backTo="/pdf" backLabel={t('pdf.backToHub')} title={t(nameKey)} lead={t(descriptionKey)} />
      {components.askFor && (
        <ComponentRequiredDialog
          componentId={components.askFor}
          toolName={t(nameKey)}
          onInstalled={() => void afterInstall()}
          onDismiss={() => components.setAskFor(null)}
        />
      )}
      {!components.loading && !components.ready && (
        <ComponentBlockedNotice missing={components.missing} onInstall={() => components.setAskFor(components.missing[0] ?? null)} />
      )}
      {usesAi && groq === false && (
        <AiGate
          showChildrenWhenBlocked
          runtimeError={hostError ? mapAiError(hostError) : null}
          onClearRuntimeError={() => {
            setError('');
            job.clearResult();
          }}
        />
      )}
      <div className="merge-layout">
        <section className="panel stack" aria-label={t(`pdf.upload.${group}.dropTitle`)}>
          <UploadArea title={t(`pdf.upload.${group}.dropTitle`)} button={t(`pdf.upload.${group}.select`)} hint={t(`pdf.upload.${group}.hint`, { exts })} onPick={() => void pick()} />
          {files.length === 0 ? (
            <p className="muted">{t('pdf.toolEmpty')}</p>
          ) : (
            <FileList files={files} kind={spec.inputKind} ordered={ordered} onMove={(a, b) => setFiles((l) => moveFile(l, a, b))} onRemove={removeFile} />
          )}
          {Picker && <Picker path={files[0]?.path ?? null} value={options.pages} onChange={(text: string) => setOption('pages', text)} />}
        </section>
        <section className="panel stack" aria-label={t('pdf.merge.optionsTitle')}>
          {spec.fields
            .filter((f) => !(f.type === 'pages' && (slug === 'delete-pages-pdf' || slug === 'reorder-pages-pdf')))
            .map((f) => (
              <OptionField key={f.key} field={f} slug={slug} options={options} onChange={setOption} />
            ))}
          {chosenPages && (
            <label className="form-field">
              <span>{t(chosenPages[0])}</span>
              <input className="input" readOnly value={options.pages === 'all' ? '' : options.pages} placeholder={chosenPages[1] === '—' ? '—' : t(chosenPages[1])} />
            </label>
          )}
          <label className="form-field">
            <span>{spec.writesOnePerPage ? t('pdf.outputSeriesLabel') : t('pdf.merge.output')}</span>
            <input className="input" readOnly value={chosen} placeholder={suggestion} />
            <span className={spec.writesOnePerPage ? 'form-hint' : 'form-hint form-hint--one-line'} title={outputHint}>
              {outputHint}
            </span>
          </label>
          <button type="button" className="btn btn-secondary" onClick={() => void askOutput()}>{t('pdf.merge.chooseOutput')}</button>
          <button type="button" className="btn btn-primary btn-block" disabled={!canRun} onClick={() => void run()}>{t('pdf.runTool')}</button>
          {(job.running || (job.progress > 0 && !shownError)) && <ProgressBar value={job.progress} label={job.message || t('pdf.toolRunning')} />}
          {shownError && <div className="alert alert--error" role="alert">{shownError}</div>}
          {!job.running && job.resultPath && !shownError && (
            <SuccessNotice>
              <span>{t('pdf.toolSuccess')}</span>
              {note && <span>{t(note.key, note.values)}</span>}
              <ResultActions path={job.resultPath} />
            </SuccessNotice>
          )}
        </section>
      </div>
    </div>
  );
}

const MARGIN_RULE = { min: 0 };

function OptionField({ field, slug, options, onChange }: { field: PdfToolField; slug: string; options: PdfOptions; onChange: <K extends keyof PdfOptions>(key: K, value: PdfOptions[K]) => void }) {
  const { t, i18n } = useTranslation();
  // The margin as typed: "2,5" is 2.5 in Spanish, whatever the system's locale.
  const [marginText, setMarginText] = useState(() => String(options.margin_pt));
  const label = t(field.labelKey);
  if (field.type === 'margin') {
    return (
      <label className="form-field">
        <span>{label}</span>
        <NumberTextInput
          rule={MARGIN_RULE}
          value={marginText}
          onChange={(text) => {
            setMarginText(text);
            onChange('margin_pt', fieldValue(text, i18n.language, 0, MARGIN_RULE));
          }}
        />
      </label>
    );
  }
  if (field.type === 'password') {
    return (
      <label className="form-field">
        <span>{label}</span>
        <input className="input" type="password" autoComplete="off" value={options.password} placeholder={t('pdf.passwordPlaceholder')} onChange={(e) => onChange('password', e.target.value)} />
        <span className={`form-hint${options.password.trim() ? ' form-hint--reserved' : ''}`}>{t('pdf.needPassword')}</span>
      </label>
    );
  }
  if (field.type === 'degrees') {
    return (
      <label className="form-field">
        <span>{label}</span>
        <select className="input" value={options.degrees} onChange={(e) => onChange('degrees', Number(e.target.value))}>
          {[90, 180, 270].map((d) => (
            <option key={d} value={d}>{`${d}°`}</option>
          ))}
        </select>
      </label>
    );
  }
  const key = (['pages', 'text', 'lang', 'target_lang'] as const).find((k) => k === field.key) ?? 'text';
  const watermark = slug === 'watermark-pdf' && key === 'text';
  const placeholder = key === 'pages' ? (slug === 'delete-pages-pdf' ? 'ej. 2 o 2-4,6' : '1-3,5') : watermark ? t('pdf.watermarkPlaceholder') : undefined;
  return (
    <label className="form-field">
      <span>{label}</span>
      <input className="input" type="text" value={options[key]} placeholder={placeholder} onChange={(e) => onChange(key, e.target.value)} />
      {watermark && <span className={`form-hint${options.text.trim() ? ' form-hint--reserved' : ''}`}>{t('pdf.needWatermark')}</span>}
    </label>
  );
}
