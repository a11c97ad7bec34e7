import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { clockText, cutTimeText, normalizeTrim, selectionText, type Handle } from './mediaRules';

/**
 * Chooses the part of a clip to keep: two handles on a track, at least half a
 * second apart. The times shown are the ones sent, to the millisecond.
 */
export function TrimRangeSlider({
  duration,
  start,
  end,
  disabled,
  onChange,
}: {
  duration: number;
  start: number;
  end: number;
  disabled?: boolean;
  onChange: (start: number, end: number) => void;
}) {
  const { t } = useTranslation();
  const track = useRef<HTMLDivElement>(null);
  const dragging = useRef<Handle | null>(null);
  const d = Math.max(duration, 0.5);

  const timeAt = (clientX: number) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return 0;
    return Math.min(1, Math.max(0, (clientX - box.left) / box.width)) * d;
  };
  const move = (handle: Handle, time: number) => {
    const [s, e] = handle === 'start' ? normalizeTrim(d, time, end, 'start') : normalizeTrim(d, start, time, 'end');
    onChange(s, e);
  };
  const press = (e: React.PointerEvent, handle?: Handle) => {
    if (disabled) return;
    const time = timeAt(e.clientX);
    const chosen = handle ?? (Math.abs(time - start) <= Math.abs(time - end) ? 'start' : 'end');
    dragging.current = chosen;
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    e.stopPropagation();
    move(chosen, time);
  };
  const drag = (e: React.PointerEvent) => {
    if (dragging.current && !disabled) move(dragging.current, timeAt(e.clientX));
  };
  const release = () => {
    dragging.current = null;
  };
  const pct = (v: number) => `${(Math.min(Math.max(v, 0), d) / d) * 100}%`;

  return (
    <div className={`video-trim${disabled ? ' video-trim--disabled' : ''}`}>
      <div className="row video-trim__figures">
        <span>
          {t('video.totalDuration')}: {clockText(duration)}
        </span>
        <span>
          {t('video.clipDuration')}: {selectionText(start, end)}
        </span>
      </div>
      <div
        ref={track}
        className="video-trim__track"
        data-testid="trim-track"
        onPointerDown={(e) => press(e)}
        onPointerMove={drag}
        onPointerUp={release}
        onPointerCancel={release}
      >
        <div className="video-trim__shade" style={{ left: 0, width: pct(start) }} />
        <div className="video-trim__shade" style={{ left: pct(end), right: 0 }} />
        <div className="video-trim__selection" style={{ left: pct(start), right: `calc(100% - ${pct(end)})` }} />
        <div
          className="video-trim__handle video-trim__handle--start"
          role="slider"
          aria-label={t('video.trimStart')}
          aria-valuemin={0}
          aria-valuemax={d}
          aria-valuenow={start}
          style={{ left: pct(start) }}
          onPointerDown={(e) => press(e, 'start')}
          onPointerMove={drag}
          onPointerUp={release}
          onPointerCancel={release}
        />
        <div
          className="video-trim__handle video-trim__handle--end"
          role="slider"
          aria-label={t('video.trimEnd')}
          aria-valuemin={0}
          aria-valuemax={d}
          aria-valuenow={end}
          style={{ left: pct(end) }}
          onPointerDown={(e) => press(e, 'end')}
          onPointerMove={drag}
          onPointerUp={release}
          onPointerCancel={release}
        />
      </div>
      <div className="row video-trim__times">
        <span>
          {t('video.trimStart')} {cutTimeText(start)}
        </span>
        <span>
          {t('video.trimEnd')} {cutTimeText(end)}
        </span>
      </div>
    </div>
  );
}
