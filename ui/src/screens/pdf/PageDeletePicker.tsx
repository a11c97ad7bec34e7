import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { formatPageSelection, isAllSelection, parsePageSelection } from './pageText';
import { PageThumb, PickerBar, PickerStatus, ThumbnailNotice } from './PickerParts';
import { usePdfPages, type PagePickerProps } from './usePdfPages';

/** Marks the pages to remove; at least one page always stays. */
export function PageDeletePicker({ path, value, onChange }: PagePickerProps) {
  const { t } = useTranslation();
  const pages = usePdfPages(path);
  const { count } = pages;

  // Empty, "all" or every page would delete the whole document: start from nothing marked.
  const chosen = count > 0 && !isAllSelection(value) ? parsePageSelection(value, count) : [];
  const coversAll = count > 0 && chosen.length >= count;
  useEffect(() => {
    if (count > 0 && value !== '' && (isAllSelection(value) || coversAll)) onChange('');
  }, [count, value, coversAll, onChange]);

  if (!path || count === 0) return <PickerStatus section="pdf.pagePicker" path={path} pages={pages} />;

  const marked = new Set(coversAll ? [] : chosen);
  const unmarked = count - marked.size;
  const single = count === 1;

  const toggle = (page: number) => {
    const next = new Set(marked);
    if (next.has(page)) next.delete(page);
    else if (unmarked > 1) next.add(page);
    else return;
    onChange(formatPageSelection(next));
  };

  return (
    <div className="page-picker page-picker--delete">
      <PickerBar
        summary={single ? t('pdf.pagePicker.singlePage') : t('pdf.pagePicker.summaryDelete', { count: marked.size, total: count })}
        resetLabel={t('pdf.pagePicker.restoreAll')}
        canReset={marked.size > 0}
        onReset={() => onChange('')}
      />
      <ThumbnailNotice pages={pages} />
      {single ? (
        <p className="alert alert--info">{t('pdf.pagePicker.singlePageHint')}</p>
      ) : (
        marked.size === 0 && <p className="page-picker__hint muted">{t('pdf.pagePicker.pickAtLeastOne')}</p>
      )}
      <div className="page-picker__grid">
        {Array.from({ length: count }, (_, i) => {
          const page = i + 1;
          const removed = marked.has(page);
          const locked = single || (!removed && unmarked === 1);
          const tip = single
            ? t('pdf.pagePicker.singlePageHint')
            : locked
              ? t('pdf.pagePicker.keepOne')
              : t(removed ? 'pdf.pagePicker.restore' : 'pdf.pagePicker.remove', { page });
          const cls = ['page-card', removed && 'page-card--removed', locked && 'is-locked'].filter(Boolean).join(' ');
          return (
            <button
              key={page}
              type="button"
              className={cls}
              title={tip}
              aria-pressed={removed}
              disabled={locked && !removed}
              onClick={() => toggle(page)}
            >
              <PageThumb page={page} image={pages.thumbs[i]} />
              <span className="page-card__label">{t('pdf.pagePicker.page', { page })}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
