import { KeyRound, Loader2, ShieldAlert, Timer, WifiOff } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { invoke } from '../../bridge/bridge';
import { gateState, type GateState } from './gateState';

interface AiGateProps {
  children?: ReactNode;
  /** Keep the children usable under a blocking notice (the hubs, the PDF tools). */
  showChildrenWhenBlocked?: boolean;
  /** The page's last error as mapAiError gave it in Spanish; it can force a state. */
  runtimeError?: string | null;
  /** Clears the page's error; a retry calls it first so that the error can't hold the gate closed. */
  onClearRuntimeError?: () => void;
}

const SETTINGS_AI = '/settings?section=ai';

/** Tells whether the AI service can be used now and, when not, why and how to go on. */
export function AiGate({ children, showChildrenWhenBlocked = false, runtimeError = null, onClearRuntimeError }: AiGateProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [state, setState] = useState<GateState>('loading');
  const [checking, setChecking] = useState(false);
  const errorRef = useRef(runtimeError);
  errorRef.current = runtimeError;
  const latest = useRef(0);

  const check = useCallback(async () => {
    const seq = ++latest.current;
    setChecking(true);
    const [configured, availability] = await Promise.all([
      invoke('get_groq_status').then((s) => s?.configured === true, () => false),
      invoke('get_ai_availability').then((a) => (typeof a === 'string' ? a : undefined), () => undefined),
    ]);
    // Only the newest check may decide: an older one may have read an error since cleared.
    if (seq !== latest.current) return;
    setState(gateState(configured, availability, errorRef.current));
    setChecking(false);
  }, []);

  useEffect(() => {
    void check();
  }, [check, runtimeError]);

  useEffect(() => {
    const onFocus = () => void check();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [check]);

  const retry = async (recheckConnection: boolean) => {
    setChecking(true);
    if (recheckConnection) await invoke('recheck_connectivity').catch(() => {});
    // Clearing the error runs the check through the effect above.
    if (errorRef.current && onClearRuntimeError) onClearRuntimeError();
    else await check();
  };

  const open = state === 'ready' || state === 'loading';
  return (
    <div className="ai-gate-wrap stack">
      <GateNotice state={state} checking={checking} t={t} onSettings={() => navigate(SETTINGS_AI)} onRetry={(c) => void retry(c)} />
      {(open || showChildrenWhenBlocked) && children}
    </div>
  );
}

interface NoticeProps {
  state: GateState;
  checking: boolean;
  t: (key: string) => string;
  onSettings: () => void;
  onRetry: (recheckConnection: boolean) => void;
}

const NOTICES: Record<Exclude<GateState, 'ready' | 'loading'>, { icon: typeof KeyRound; key: string; action: 'settings' | 'retry' | 'recheck'; button: string }> = {
  'key-missing': { icon: KeyRound, key: 'keyMissing', action: 'settings', button: 'configure' },
  offline: { icon: WifiOff, key: 'offline', action: 'recheck', button: 'retry' },
  'key-invalid': { icon: ShieldAlert, key: 'keyInvalid', action: 'settings', button: 'review' },
  'rate-limited': { icon: Timer, key: 'rateLimited', action: 'retry', button: 'retry' },
};

function GateNotice({ state, checking, t, onSettings, onRetry }: NoticeProps) {
  if (state === 'ready') return null;
  if (state === 'loading') {
    return (
      <div className="ai-gate ai-gate--loading" role="status">
        <Loader2 size={20} aria-hidden="true" className="spin" />
        <p className="muted">{t('aiTools.gate.loading')}</p>
      </div>
    );
  }
  const n = NOTICES[state];
  const Icon = n.icon;
  return (
    <div className={`ai-gate ai-gate--${state}`} role="status">
      <span className="ai-gate__icon">
        <Icon size={22} aria-hidden="true" />
      </span>
      <div className="ai-gate__body">
        <strong className="ai-gate__title">{t(`aiTools.gate.${n.key}Title`)}</strong>
        <p className="muted">{t(`aiTools.gate.${n.key}Text`)}</p>
      </div>
      {n.action === 'settings' ? (
        <button type="button" className="btn btn-primary" onClick={onSettings}>{t(`aiTools.gate.${n.button}`)}</button>
      ) : (
        <button type="button" className="btn btn-secondary" disabled={checking} onClick={() => onRetry(n.action === 'recheck')}>{t('aiTools.gate.retry')}</button>
      )}
    </div>
  );
}
