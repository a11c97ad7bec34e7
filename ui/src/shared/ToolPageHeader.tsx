import { ArrowLeft } from 'lucide-react';
import { useNavigate } from 'react-router';

/**
 * The head of every tool screen: a back button to its hub, then the tool's
 * title and lead. A screen that must ask before leaving takes the back press
 * through `onBack`.
 */
export function ToolPageHeader({ backTo, backLabel, title, lead, onBack }: { backTo: string; backLabel: string; title: string; lead: string; onBack?: (to: string) => void }) {
  const navigate = useNavigate();
  return (
    <>
      <div>
        <button type="button" className="btn btn-ghost" onClick={() => (onBack ? onBack(backTo) : navigate(backTo))}>
          <ArrowLeft size={16} aria-hidden="true" />
          {backLabel}
        </button>
      </div>
      <header className="page-header">
        <h1>{title}</h1>
        <p className="muted">{lead}</p>
      </header>
    </>
  );
}
