import { useTranslation } from 'react-i18next';

type T = (key: string) => string;

/** The badge of a tool's readiness, with the caller's `t`: a grid of cards holds no subscription per badge. */
export function StatusBadgeText({ status, t }: { status: string; t: T }) {
  const ready = status === 'implemented';
  return <span className={`status-badge status-badge--${ready ? 'ready' : 'planned'}`}>{t(ready ? 'pdf.ready' : 'pdf.planned')}</span>;
}

/** The same badge on its own. */
export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  return <StatusBadgeText status={status} t={t} />;
}
