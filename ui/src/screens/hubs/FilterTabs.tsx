import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { HubFilter } from './hubConfig';

const TABS: [HubFilter, string][] = [
  ['all', 'pdf.filterAll'],
  ['ready', 'pdf.filterReady'],
  ['planned', 'pdf.filterPlanned'],
];

export function FilterTabs({ value, onChange }: { value: HubFilter; onChange: (f: HubFilter) => void }) {
  const { t } = useTranslation();
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const select = (i: number) => {
    const n = (i + TABS.length) % TABS.length;
    onChange(TABS[n][0]);
    refs.current[n]?.focus();
  };
  const onKey = (e: React.KeyboardEvent, i: number) => {
    const moves: Record<string, () => void> = {
      ArrowRight: () => select(i + 1),
      ArrowDown: () => select(i + 1),
      ArrowLeft: () => select(i - 1),
      ArrowUp: () => select(i - 1),
      Home: () => select(0),
      End: () => select(TABS.length - 1),
    };
    const move = moves[e.key];
    if (move) {
      e.preventDefault();
      move();
    }
  };
  return (
    <div className="filter-row segmented" role="tablist" aria-label={t('pdf.filterAll')}>
      {TABS.map(([id, key], i) => {
        const active = value === id;
        return (
          <button
            key={id}
            ref={(el) => {
              refs.current[i] = el;
            }}
            type="button"
            role="tab"
            aria-selected={active}
            tabIndex={active ? 0 : -1}
            className={`segmented__btn${active ? ' segmented__btn--active' : ''}`}
            onClick={() => onChange(id)}
            onKeyDown={(e) => onKey(e, i)}
          >
            {t(key)}
          </button>
        );
      })}
    </div>
  );
}
