import { KeyRound, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge/bridge';
import { MIN_PASSWORD } from './password';

export function ChangePasswordDialog({ email, onClose }: { email: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [reveal, setReveal] = useState(false);
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  const runningRef = useRef(false);
  runningRef.current = running;

  useEffect(() => {
    first.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !runningRef.current) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!current || !next || !confirm) return setError(t('settings.passwordAllRequired'));
    if (next.length < MIN_PASSWORD) return setError(t('settings.passwordMinLength'));
    if (next !== confirm) return setError(t('settings.passwordMismatch'));
    setError('');
    setRunning(true);
    try {
      await invoke('account_change_password', { currentPassword: current, newPassword: next });
      setDone(true);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setRunning(false);
    }
  };
  const type = reveal ? 'text' : 'password';
  return (
    <div className="overlay password-overlay" onMouseDown={(e) => { if (e.target === e.currentTarget && !running) onClose(); }}>
      <div className="panel stack password-dialog" role="dialog" aria-modal="true" aria-labelledby="password-dialog-title">
        <div className="password-dialog__head row">
          <KeyRound size={18} aria-hidden="true" />
          <h2 id="password-dialog-title">{t('settings.changePassword')}</h2>
          {email && <span className="muted">{email}</span>}
          <button type="button" className="icon-btn" aria-label={t('app.cancel')} disabled={running} onClick={onClose} style={{ marginLeft: 'auto' }}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        {done ? (
          <>
            <div className="alert alert--success" role="status">{t('settings.passwordChanged')}</div>
            <div className="password-dialog__actions form-actions">
              <button type="button" className="btn btn-primary" onClick={onClose}>{t('settings.passwordDone')}</button>
            </div>
          </>
        ) : (
          <form className="stack" onSubmit={(e) => void submit(e)} noValidate>
            <div className="form-field">
              <label htmlFor="current-password">{t('settings.currentPassword')}</label>
              <input ref={first} id="current-password" type={type} autoComplete="current-password" value={current} onChange={(e) => setCurrent(e.target.value)} />
            </div>
            <div className="form-field">
              <label htmlFor="new-password">{t('settings.newPassword')}</label>
              <input id="new-password" type={type} minLength={MIN_PASSWORD} autoComplete="new-password" value={next} onChange={(e) => setNext(e.target.value)} />
              <span className="muted">{t('settings.passwordMinLength')}</span>
            </div>
            <div className="form-field">
              <label htmlFor="confirm-password">{t('settings.confirmPassword')}</label>
              <input id="confirm-password" type={type} autoComplete="new-password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
            </div>
            <label className="row"><input type="checkbox" checked={reveal} onChange={(e) => setReveal(e.target.checked)} />{t('settings.passwordReveal')}</label>
            {error && <div className="alert alert--error" role="alert">{error}</div>}
            <div className="password-dialog__actions form-actions">
              <button type="button" className="btn btn-secondary" disabled={running} onClick={onClose}>{t('app.cancel')}</button>
              <button type="submit" className="btn btn-primary" disabled={running}>{running ? t('settings.changingPassword') : t('settings.changePassword')}</button>
            </div>
          </form>
        )}
      </div>
    </div>
  );
}
