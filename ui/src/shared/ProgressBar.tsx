/** A labelled progress bar; the value is clamped to 0..100. */
export function ProgressBar({ value, label }: { value: number; label: string }) {
  const v = Math.max(0, Math.min(100, Number.isFinite(value) ? value : 0));
  return (
    <div className="stack tool-progress">
      <span className="muted">{label}</span>
      <div className="progress-bar" role="progressbar" aria-valuenow={v} aria-valuemin={0} aria-valuemax={100} aria-label={label}>
        <div className="progress-bar__fill" style={{ width: `${v}%` }} />
      </div>
    </div>
  );
}
