import { AlertTriangle } from 'lucide-react';
import { useTranslation } from 'react-i18next';

/** Shown while a tool's components are missing. */
export function ComponentBlockedNotice({ missing, onInstall }: { missing: readonly string[]; onInstall: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="alert alert--error component-blocked" role="alert">
      <AlertTriangle size={16} aria-hidden="true" />
      <span>{t('components.blockedNotice', { components: missing.join(', ') })}</span>
      <button type="button" className="btn btn-secondary" onClick={onInstall}>{t('components.install')}</button>
    </div>
  );
}
