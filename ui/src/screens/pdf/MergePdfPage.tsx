import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';
import { hostMessage, stripKindPrefix } from '../../shared/hostMessage';
import { translateHostText } from '../../shared/hostText';
import type { SelectedFile } from '../../bridge/commands';
import { useToolJob } from '../../bridge/useToolJob';
import { buildOutputName, fileNameOf, folderOf } from '../../shared/outputName';
import { ProgressBar } from '../../shared/ProgressBar';
import { ResultActions } from '../../shared/ResultActions';
import { SuccessNotice } from '../../shared/SuccessNotice';
import { sizeText } from '../../shared/sizeText';
import { FileList } from './FileList';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { joinFiles, moveFile, totalSize } from './files';
import { UploadArea } from './UploadArea';
import { chooseOutput } from '../../shared/chooseOutput';

const DEFAULT_OUTPUT = 'merged.pdf';

export function MergePdfPage() {
  const { t } = useTranslation();
  const job = useToolJob('merge-pdf');
  const [files, setFiles] = useState<SelectedFile[]>([]);
  const [chosen, setChosen] = useState('');
  const [overwrite, setOverwrite] = useState(true);
  const [error, setError] = useState('');

  const suggestion = files.length ? buildOutputName(files[0].name, DEFAULT_OUTPUT) : DEFAULT_OUTPUT;

  const pick = async () => {
    try {
      const picked = await invoke('select_pdf_files', { title: t('pdf.dialogs.selectPdf') });
      if (picked?.length) setFiles((list) => joinFiles(list, picked));
    } catch (err) {
      setError(hostMessage(err));
    }
  };

  const askOutput = async () => {
    const path = await chooseOutput(suggestion, setError, { title: t('pdf.dialogs.saveResult'), addExtension: true });
    if (path) setChosen(path);
    return path;
  };

  const exists = async (path: string) => {
    try {
      await invoke('get_file_size', { path });
      return true;
    } catch {
      return false;
    }
  };

  const run = async () => {
    setError('');
    job.clearResult();
    if (files.length < 2) return setError(t('pdf.merge.needTwo'));
    const output = chosen || (await askOutput());
    if (!output) return;
    // The host merge has no overwrite flag, so an unchecked box is honoured here.
    if (!overwrite && (await exists(output))) return setError(t('pdf.merge.outputExists', { name: fileNameOf(output) }));
    await job.run('merge_pdf_files', { inputPaths: files.map((f) => f.path), outputPath: output }, output, { progress: 5, message: t('pdf.merge.progress') });
  };

  const shownError = translateHostText(stripKindPrefix(error || job.error || ''));
  return (
    <div className="stack merge-page">
      <ToolPageHeader backTo="/pdf" backLabel={t('pdf.backToHub')} title={t('pdf.merge.title')} lead={t('pdf.merge.subtitle')} />
      <div className="merge-layout">
        <section className="panel stack" aria-label={t('pdf.merge.filesTitle')}>
          <h2 className="section-title">{t('pdf.merge.filesTitle')}</h2>
          <UploadArea title={t('pdf.merge.dropTitle')} button={t('pdf.merge.selectFiles')} hint={t('pdf.merge.dropHint')} onPick={() => void pick()} />
          {files.length === 0 ? (
            <p className="muted">{t('pdf.merge.empty')}</p>
          ) : (
            <FileList
              files={files}
              ordered
              onMove={(from, to) => setFiles((l) => moveFile(l, from, to))}
              onRemove={(i) => setFiles((l) => l.filter((_, j) => j !== i))}
            />
          )}
        </section>
        <section className="panel stack" aria-label={t('pdf.merge.optionsTitle')}>
          <h2 className="section-title">{t('pdf.merge.optionsTitle')}</h2>
          <div className="alert alert--info">{t('pdf.merge.privacy')}</div>
          <label className="form-field">
            <span>{t('pdf.merge.output')}</span>
            <input className="input" readOnly value={chosen ? fileNameOf(chosen) : ''} placeholder={suggestion} />
          </label>
          <label className="form-field">
            <span>{t('pdf.merge.outputFolder')}</span>
            <input className="input" readOnly value={folderOf(chosen) || '—'} />
          </label>
          <button type="button" className="btn btn-secondary" onClick={() => void askOutput()}>{t('pdf.merge.chooseOutput')}</button>
          <label className="checkbox-row">
            <input type="checkbox" checked={overwrite} onChange={(e) => setOverwrite(e.target.checked)} />
            <span>{t('pdf.merge.overwrite')}</span>
          </label>
          <div className="merge-summary stack">
            <strong>{t('pdf.merge.summary')}</strong>
            <span data-testid="merge-summary">{files.length < 2 ? t('pdf.merge.summaryNeed') : t('pdf.merge.summaryFiles', { count: files.length })}</span>
            <span className="muted">{sizeText(totalSize(files))}</span>
          </div>
          <button type="button" className="btn btn-primary btn-block" disabled={job.running || files.length < 2} onClick={() => void run()}>
            {t('pdf.merge.merge')}
          </button>
          {(job.running || (job.progress > 0 && !shownError)) && <ProgressBar value={job.progress} label={job.message ? translateHostText(job.message) : t('pdf.merge.progress')} />}
          {shownError && <div className="alert alert--error" role="alert">{shownError}</div>}
          {!job.running && job.resultPath && !shownError && (
            <SuccessNotice>
              <span>{t('pdf.merge.success')}</span>
              <ResultActions path={job.resultPath} />
            </SuccessNotice>
          )}
        </section>
      </div>
    </div>
  );
}
