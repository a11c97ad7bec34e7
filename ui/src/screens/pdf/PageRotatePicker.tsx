import { useTranslation } from 'react-i18next';
import { formatPageTurns, parsePageTurns } from './pageText';
import { PageThumb, PickerBar, PickerStatus, ThumbnailNotice } from './PickerParts';
import { usePdfPages, type PagePickerProps } from './usePdfPages';

/** Turns single pages by steps of 90° clockwise. */
export function PageRotatePicker({ path, value, onChange }: PagePickerProps) {
  const { t } = useTranslation();
  // A new file starts without turns.
  const pages = usePdfPages(path, () => onChange(''));
  const { count } = pages;

  if (!path || count === 0) return <PickerStatus section="pdf.pageRotate" path={path} pages={pages} />;

  const turns = parsePageTurns(value, count);
  const spin = (page: number) => {
    const next = new Map(turns);
    const angle = ((turns.get(page) ?? 0) + 90) % 360;
    if (angle === 0) next.delete(page);
    else next.set(page, angle);
    onChange(formatPageTurns(next));
  };

  return (
    <div className="page-picker page-picker--rotate">
      <PickerBar
        summary={
          turns.size === 0
            ? t('pdf.pageRotate.summary', { total: count })
            : t('pdf.pageRotate.summaryChanged', { count: turns.size, total: count })
        }
        resetLabel={t('pdf.pageRotate.reset')}
        canReset={turns.size > 0}
        onReset={() => onChange('')}
      />
      <p className="page-picker__hint muted">{t('pdf.pageRotate.hint')}</p>
      <ThumbnailNotice pages={pages} />
      <div className="page-picker__grid">
        {Array.from({ length: count }, (_, i) => {
          const page = i + 1;
          const degrees = turns.get(page) ?? 0;
          const scale = degrees === 90 || degrees === 270 ? ' scale(0.72)' : '';
          return (
            <button
              key={page}
              type="button"
              className={degrees ? 'page-card page-card--rotate page-card--spun' : 'page-card page-card--rotate'}
              title={t('pdf.pageRotate.spin', { page })}
              onClick={() => spin(page)}
            >
              <PageThumb page={page} image={pages.thumbs[i]} style={{ transform: `rotate(${degrees}deg)${scale}` }} />
              <span className="page-card__label">{t('pdf.pageRotate.pageAngle', { page, degrees })}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
