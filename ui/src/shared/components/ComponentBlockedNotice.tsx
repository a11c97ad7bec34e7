import { AlertTriangle } from 'lucide-react';

/** Shown while a tool's components are missing. */
export function ComponentBlockedNotice({ missing, onInstall }: { missing: readonly string[]; onInstall: () => void }) {
  return (
    <div className="alert alert--error component-blocked" role="alert">
      <AlertTriangle size={16} aria-hidden="true" />
      <span>Esta herramienta requiere: {missing.join(', ')}. Instálalo para continuar.</span>
      <button type="button" className="btn btn-secondary" onClick={onInstall}>Instalar</button>
    </div>
  );
}
