import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { formatPageOrder, parsePageOrder } from './pageText';
import { PageThumb, PickerBar, PickerStatus, ThumbnailNotice } from './PickerParts';
import { usePdfPages, type PagePickerProps } from './usePdfPages';

/** A press becomes a drag only past this distance, so that a click stays a click. */
const DRAG_THRESHOLD_PX = 6;

interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface DragSession {
  index: number;
  pointerId: number;
  startX: number;
  startY: number;
  moved: boolean;
  /** Card boxes taken when the drag starts, before the dragged card leaves its place. */
  rects: Rect[];
}

function identity(count: number): number[] {
  return Array.from({ length: count }, (_, i) => i + 1);
}

/** The card under the point, else the one whose centre is nearest. */
export function dropIndexAt(rects: readonly Rect[], x: number, y: number): number | null {
  const hit = rects.findIndex((r) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom);
  if (hit >= 0) return hit;
  let best: number | null = null;
  let bestDist = Infinity;
  rects.forEach((r, i) => {
    const dx = x - (r.left + r.right) / 2;
    const dy = y - (r.top + r.bottom) / 2;
    const d = dx * dx + dy * dy;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  });
  return best;
}

function moved(order: readonly number[], from: number, to: number): number[] {
  const next = [...order];
  const [page] = next.splice(from, 1);
  next.splice(to, 0, page);
  return next;
}

/** Arranges the pages by dragging the cards or with their arrow buttons. */
export function PageReorderPicker({ path, value, onChange }: PagePickerProps) {
  const { t } = useTranslation();
  // A new file starts in its own order.
  const pages = usePdfPages(path, (n) => onChange(formatPageOrder(identity(n))));
  const { count } = pages;
  const cards = useRef<(HTMLDivElement | null)[]>([]);
  const drag = useRef<DragSession | null>(null);
  const [dragIndex, setDragIndex] = useState<number | null>(null);
  const [dropIndex, setDropIndex] = useState<number | null>(null);
  const [offset, setOffset] = useState({ x: 0, y: 0 });

  if (!path || count === 0) return <PickerStatus section="pdf.pageReorder" path={path} pages={pages} />;

  const order = parsePageOrder(value, count);
  const changed = order.some((page, i) => page !== i + 1);
  const move = (from: number, to: number) => {
    if (from === to || to < 0 || to >= order.length) return;
    onChange(formatPageOrder(moved(order, from, to)));
  };

  const endDrag = () => {
    drag.current = null;
    setDragIndex(null);
    setDropIndex(null);
    setOffset({ x: 0, y: 0 });
  };

  const onPointerDown = (index: number) => (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || (e.target as Element).closest('button')) return;
    drag.current = { index, pointerId: e.pointerId, startX: e.clientX, startY: e.clientY, moved: false, rects: [] };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const dx = e.clientX - d.startX;
    const dy = e.clientY - d.startY;
    if (!d.moved) {
      if (dx * dx + dy * dy < DRAG_THRESHOLD_PX * DRAG_THRESHOLD_PX) return;
      d.moved = true;
      d.rects = cards.current.slice(0, count).map((el) => el?.getBoundingClientRect() ?? { left: 0, top: 0, right: 0, bottom: 0 });
      setDragIndex(d.index);
    }
    setOffset({ x: dx, y: dy });
    setDropIndex(dropIndexAt(d.rects, e.clientX, e.clientY));
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const target = d.moved ? dropIndexAt(d.rects, e.clientX, e.clientY) : null;
    endDrag();
    if (target !== null) move(d.index, target);
  };

  const onPointerCancel = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId === e.pointerId) endDrag();
  };

  return (
    <div className="page-picker page-reorder">
      {count === 1 ? (
        <p className="alert alert--info">{t('pdf.pageReorder.singlePage')}</p>
      ) : (
        <>
          <PickerBar
            summary={t(changed ? 'pdf.pageReorder.summaryChanged' : 'pdf.pageReorder.summary', { total: count })}
            resetLabel={t('pdf.pageReorder.reset')}
            canReset={changed}
            onReset={() => onChange(formatPageOrder(identity(count)))}
          />
          <p className="page-picker__hint muted">{t('pdf.pageReorder.hint')}</p>
        </>
      )}
      <ThumbnailNotice pages={pages} />
      <div className="page-picker__grid">
        {order.map((page, i) => {
          const dragging = dragIndex === i;
          const cls = [
            'page-card page-card--reorder',
            dragging && 'page-card--dragging',
            dragIndex !== null && !dragging && dropIndex === i && 'page-card--drop',
          ]
            .filter(Boolean)
            .join(' ');
          return (
            <div
              key={page}
              ref={(el) => {
                cards.current[i] = el;
              }}
              className={cls}
              role="group"
              aria-label={t('pdf.pageReorder.slot', { slot: i + 1, page })}
              style={dragging ? { transform: `translate(${offset.x}px, ${offset.y}px)` } : undefined}
              onPointerDown={onPointerDown(i)}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              onPointerCancel={onPointerCancel}
            >
              <PageThumb page={page} image={pages.thumbs[page - 1]} />
              <span className="page-card__label">{t('pdf.pageReorder.slot', { slot: i + 1, page })}</span>
              <span className="page-card__actions">
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={t('pdf.pageReorder.moveLeft')}
                  title={t('pdf.pageReorder.moveLeft')}
                  disabled={i === 0}
                  onClick={() => move(i, i - 1)}
                >
                  <ChevronLeft size={16} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={t('pdf.pageReorder.moveRight')}
                  title={t('pdf.pageReorder.moveRight')}
                  disabled={i === order.length - 1}
                  onClick={() => move(i, i + 1)}
                >
                  <ChevronRight size={16} aria-hidden="true" />
                </button>
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
