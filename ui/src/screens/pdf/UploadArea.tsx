import { Upload } from 'lucide-react';
import { useState, type DragEvent } from 'react';

/** The drop zone with its pick button; a drop opens the same dialog, the dropped files are not read. */
export function UploadArea({ title, button, hint, onPick, disabled }: { title: string; button: string; hint: string; onPick: () => void; disabled?: boolean }) {
  const [over, setOver] = useState(false);
  const stop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
  };
  const hover = (on: boolean) => (e: DragEvent) => {
    stop(e);
    setOver(on);
  };
  return (
    <div
      className={`dropzone stack${over ? ' dropzone--active' : ''}`}
      data-testid="dropzone"
      onDragOver={hover(true)}
      onDragEnter={hover(true)}
      onDragLeave={hover(false)}
      onDrop={(e) => {
        stop(e);
        setOver(false);
        if (!disabled) onPick();
      }}
    >
      <Upload size={22} aria-hidden="true" />
      <strong>{title}</strong>
      <button type="button" className="btn btn-primary" onClick={onPick} disabled={disabled}>{button}</button>
      <span className="muted">{hint}</span>
    </div>
  );
}
