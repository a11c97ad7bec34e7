import { useTranslation } from 'react-i18next';

export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  const ready = status === 'implemented';
  return <span className={`status-badge status-badge--${ready ? 'ready' : 'planned'}`}>{t(ready ? 'pdf.ready' : 'pdf.planned')}</span>;
}
