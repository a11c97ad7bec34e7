import type { CSSProperties, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { asSentence, thumbnailNote, type PdfPages } from './usePdfPages';

/** The thumbnail area of a page card: the page image, or its number when there is none. */
export function PageThumb({ page, image, style }: { page: number; image?: string; style?: CSSProperties }) {
  return (
    <span className="page-card__sheet">
      {image ? (
        <img className="page-card__img" src={`data:image/png;base64,${image}`} alt="" draggable={false} style={style} />
      ) : (
        <span className="page-card__number" aria-hidden="true" style={style}>
          {page}
        </span>
      )}
    </span>
  );
}

/**
 * What a picker shows instead of its cards: no file, loading, or a count that
 * could not be read. Null once the pages are known. `section` is the picker's
 * dictionary section, for example "pdf.pageRotate".
 */
export function PickerStatus({ section, path, pages }: { section: string; path: string | null | undefined; pages: PdfPages }) {
  const { t } = useTranslation();
  if (!path) return <p className="page-picker__status muted">{t(`${section}.selectFirst`)}</p>;
  if (pages.count > 0) return null;
  // A count that failed says why, in the host's words.
  const why = !pages.loading && pages.failure ? ` ${asSentence(pages.failure)}` : '';
  return (
    <p className="page-picker__status muted" role={pages.loading ? 'status' : undefined}>
      {t(pages.loading ? `${section}.loading` : `${section}.unreadable`) + why}
    </p>
  );
}

/** The summary line of a picker, with its reset button while there is something to reset. */
export function PickerBar({ summary, resetLabel, canReset, onReset }: { summary: ReactNode; resetLabel: string; canReset: boolean; onReset: () => void }) {
  // The reset button keeps its place while there is nothing to reset, so the
  // cards below don't move on the first change.
  return (
    <div className="page-picker__bar">
      <span className="page-picker__summary">{summary}</span>
      <button
        type="button"
        className={canReset ? 'btn btn-ghost' : 'btn btn-ghost page-picker__reset--idle'}
        aria-hidden={canReset ? undefined : true}
        tabIndex={canReset ? undefined : -1}
        disabled={!canReset}
        onClick={onReset}
      >
        {resetLabel}
      </button>
    </div>
  );
}

/** Why cards show page numbers instead of images: the thumbnails failed, or only the first pages came in time. */
export function ThumbnailNotice({ pages }: { pages: PdfPages }) {
  const { t } = useTranslation();
  const note = thumbnailNote(pages);
  if (note === null) return null;
  const text =
    note === 'failed'
      ? t('pdf.pagePicker.noThumbnails')
      : 'failed' in note
        ? t('pdf.pagePicker.thumbnailsFailed', { reason: note.failed })
        : note.shown === 0
          ? t('pdf.pagePicker.thumbnailsTooSlow')
          : t('pdf.pagePicker.someThumbnails', { count: note.shown });
  return <p className="alert alert--info">{text}</p>;
}
