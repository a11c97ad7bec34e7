import { ArrowRight } from 'lucide-react';
import { memo } from 'react';
import { ToolIcon } from '../../catalog/icons';
import type { ToolDefinition } from '../../catalog/types';
import { StatusBadgeText } from './StatusBadge';

type T = (key: string) => string;

// The grid re-creates every card on a route change, so a card holds no
// subscription of its own: the page's `t` comes in as a prop.
export const ToolCard = memo(function ToolCard({ tool, accent, onOpen, t }: { tool: ToolDefinition; accent?: string; onOpen: () => void; t: T }) {
  const ready = tool.status === 'implemented';
  const classes = ['tool-card', ready ? 'tool-card--ready' : 'tool-card--planned', accent ? `tool-card--accent-${accent}` : ''];
  return (
    <button type="button" className={classes.filter(Boolean).join(' ')} onClick={onOpen} data-slug={tool.slug}>
      <div className="tool-card__head">
        <span className="tool-card__icon">
          <ToolIcon name={tool.icon} size={20} />
        </span>
        <StatusBadgeText status={tool.status} t={t} />
      </div>
      <h3 className="tool-card__title">{t(tool.nameKey)}</h3>
      <p className="tool-card__desc">{t(tool.descriptionKey)}</p>
      <div className="tool-card__footer">
        <span>{t(ready ? 'pdf.openAction' : 'pdf.planned')}</span>
        <ArrowRight className="tool-card__arrow" size={16} aria-hidden="true" />
      </div>
    </button>
  );
});
