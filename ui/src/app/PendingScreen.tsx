import { Info } from 'lucide-react';
import { useTranslation } from 'react-i18next';

/** Shown on a route whose screen is not part of this build yet. */
export function PendingScreen({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation();
  return (
    <div className="panel stack pending-screen" style={{ maxWidth: 640 }}>
      <h1>{t(titleKey)}</h1>
      <div className="alert alert--info" role="status">
        <Info size={16} aria-hidden="true" />
        <div>
          <strong>{t('pdf.aiComingSoonTitle')}</strong>
          <p>{t('pdf.aiComingSoonBody')}</p>
        </div>
      </div>
    </div>
  );
}
