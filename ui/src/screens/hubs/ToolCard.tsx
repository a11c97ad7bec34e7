import { ArrowRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { ToolIcon } from '../../catalog/icons';
import type { ToolDefinition } from '../../catalog/types';
import { StatusBadge } from './StatusBadge';

export function ToolCard({ tool, accent, onOpen }: { tool: ToolDefinition; accent?: string; onOpen: () => void }) {
  const { t } = useTranslation();
  const ready = tool.status === 'implemented';
  const classes = ['tool-card', ready ? 'tool-card--ready' : 'tool-card--planned', accent ? `tool-card--accent-${accent}` : ''];
  return (
    <button type="button" className={classes.filter(Boolean).join(' ')} onClick={onOpen} data-slug={tool.slug}>
      <div className="tool-card__head">
        <span className="tool-card__icon">
          <ToolIcon name={tool.icon} size={20} />
        </span>
        <StatusBadge status={tool.status} />
      </div>
      <h3 className="tool-card__title">{t(tool.nameKey)}</h3>
      <p className="tool-card__desc">{t(tool.descriptionKey)}</p>
      <div className="tool-card__footer">
        <span>{t(ready ? 'pdf.openAction' : 'pdf.planned')}</span>
        <ArrowRight className="tool-card__arrow" size={16} aria-hidden="true" />
      </div>
    </button>
  );
}
