import { useTranslation } from 'react-i18next';
import { ResultPanel } from '../../../shared/ResultPanel';

/** How a security tool reports: a failure code (looked up under security.errors), or the error cleared. */
export interface SecurityToolProps {
  fail: (code: string) => void;
  clearError: () => void;
}

/** "Resultado" with "Copiar" over the tool's text. */
export function SecurityResult({ text }: { text: string }) {
  const { t } = useTranslation();
  return <ResultPanel label={t('security.result')} text={text} copyLabel={t('security.copy')} copiedLabel={t('security.copied')} className="security-result" />;
}
