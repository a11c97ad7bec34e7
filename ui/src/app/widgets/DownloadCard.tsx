import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import i18n from '../../i18n';
import { invoke } from '../../bridge/bridge';
import { downloadStatusLabel, downloadStore, isTerminal } from '../../bridge/downloadStore';
import type { DownloadJob } from '../../bridge/commands';
import { translateHostText } from '../../shared/hostText';
import { sizeText } from '../../shared/sizeText';

export function downloadMetaLine(job: DownloadJob, t: (key: string, values?: Record<string, unknown>) => string = i18n.t.bind(i18n)): string {
  const s = job.status;
  const cancelling = s === 'cancelling';
  const parts: string[] = [job.phase_label ? translateHostText(job.phase_label) : downloadStatusLabel(s)];
  const pct = Math.round(job.progress ?? 0);
  if (!isTerminal(s) && !cancelling && pct > 0) parts.push(`${pct} %`);
  if (!cancelling && s !== 'cancelled') parts.push(sizeText(job.downloaded_bytes));
  if (!cancelling && job.total_bytes) parts.push(t('app.downloadsPanel.of', { size: sizeText(job.total_bytes) }));
  if (job.speed_bytes_per_second) parts.push(`${sizeText(job.speed_bytes_per_second)}/s`);
  if (job.eta_seconds !== null && job.eta_seconds !== undefined) parts.push(`${job.eta_seconds} s`);
  return parts.filter(Boolean).join(' · ');
}

const ignore = () => {};

export function DownloadCard({ job }: { job: DownloadJob }) {
  const { t } = useTranslation();
  const s = job.status;
  const output = job.output_path;
  const terminal = isTerminal(s);
  const cancelling = s === 'cancelling';
  const failed = s === 'failed' || s === 'interrupted';
  const showError = (failed || s === 'cancelled') && !!job.error_message;
  return (
    <div className={`download-card${failed ? ' download-card--failed' : ''}`}>
      <div className="download-card__top">
        <div className="download-card__title">{job.source_title || translateHostText(job.display_title ?? '')}</div>
        {terminal && (
          <button type="button" className="icon-btn download-card__dismiss" aria-label={t('app.downloadsPanel.remove')} title={t('app.downloadsPanel.remove')} onClick={() => downloadStore.remove(job.id)}>
            <X size={16} aria-hidden="true" />
          </button>
        )}
      </div>
      {job.final_filename && <div className="download-card__meta download-card__meta--file">{job.final_filename}</div>}
      <div className="download-card__meta">{downloadMetaLine(job, t)}</div>
      {!terminal && !cancelling && (
        <div className="download-card__bar">
          <div className="download-card__bar-fill" style={{ width: `${Math.min(100, Math.max(0, job.progress ?? 0))}%` }} />
        </div>
      )}
      {(cancelling || s === 'cancelled') && <div className="download-card__bar download-card__bar--neutral download-job-progress--cancelled" />}
      {showError && <div className="alert alert--error download-card__error">{job.error_message}</div>}
      <div className="download-card__actions">
        {!terminal && !cancelling && (
          <button type="button" className="btn btn-ghost" onClick={() => void invoke('cancel_download_job', { id: job.id }).catch(ignore)}>
            {t('app.cancel')}
          </button>
        )}
        {cancelling && <span className="muted">{t('app.downloadsPanel.cancelling')}</span>}
        {s === 'completed' && output && (
          <>
            <button type="button" className="btn btn-secondary" onClick={() => void invoke('open_output_file', { path: output }).catch(ignore)}>
              {t('app.downloadsPanel.openFile')}
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => void invoke('open_output_folder', { path: output }).catch(ignore)}>
              {t('app.downloadsPanel.openFolder')}
            </button>
          </>
        )}
      </div>
    </div>
  );
}
