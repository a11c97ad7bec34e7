import { useTranslation } from 'react-i18next';

type T = (key: string) => string;

/** The badge of a tool's readiness; cards pass their parent's `t` to spare a subscription each. */
export function StatusBadge({ status, t }: { status: string; t?: T }) {
  const own = useTranslation().t;
  const tr = t ?? own;
  const ready = status === 'implemented';
  return <span className={`status-badge status-badge--${ready ? 'ready' : 'planned'}`}>{tr(ready ? 'pdf.ready' : 'pdf.planned')}</span>;
}
