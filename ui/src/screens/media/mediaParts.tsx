// Pieces the three media tool pages share: the output field, the file area,
// the run's progress and result.
import type { JobView } from '../../bridge/jobProgress';
import { Field } from '../../shared/Field';
import { translateHostText } from '../../shared/hostText';
import { ProgressBar } from '../../shared/ProgressBar';
import { ResultActions } from '../../shared/ResultActions';

export function OutputField({
  label,
  browse,
  value,
  suggestion,
  disabled,
  onChange,
  onBrowse,
}: {
  label: string;
  browse: string;
  value: string;
  suggestion: string;
  disabled?: boolean;
  onChange: (v: string) => void;
  onBrowse: () => void;
}) {
  return (
    <Field label={label}>
      {(id) => (
        <>
          <div className="row">
            <input id={id} className="input" type="text" value={value} placeholder={suggestion} disabled={disabled} onChange={(e) => onChange(e.target.value)} />
            <button type="button" className="btn btn-secondary" disabled={disabled} onClick={onBrowse}>
              {browse}
            </button>
          </div>
        </>
      )}
    </Field>
  );
}

export function PickArea({ title, hint, button, onPick }: { title: string; hint: string; button: string; onPick: () => void }) {
  return (
    <div className="dropzone stack" role="button" tabIndex={0} onClick={onPick} onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && onPick()}>
      <strong>{title}</strong>
      <span className="muted">{hint}</span>
      <span className="btn btn-secondary">{button}</span>
    </div>
  );
}

/** Progress while running, the error, or the success block with its actions. */
export function RunOutcome({ job, error, running, success, successClass = '' }: { job: JobView; error: string; running: string; success: string; successClass?: string }) {
  const shown = translateHostText(error || job.error || '');
  return (
    <>
      {job.running && <ProgressBar value={job.progress} label={job.message ? translateHostText(job.message) : running} />}
      {shown && (
        <div className="alert alert--error" role="alert">
          {shown}
        </div>
      )}
      {!job.running && job.resultPath && !shown && (
        <div className={`stack alert alert--success ${successClass}`.trim()} role="status">
          <span>{success}</span>
          <ResultActions path={job.resultPath} />
        </div>
      )}
    </>
  );
}

/** A text that names FFmpeg (any case) asks for the component check again. */
export const namesFfmpeg = (text: string | null) => !!text && /ffmpeg/i.test(text);
