import { Eye, EyeOff, Loader2, Lock, Mail } from 'lucide-react';
import { useState, type ReactNode } from 'react';

interface FieldProps {
  id: string;
  label?: string;
  value: string;
  onChange: (v: string) => void;
  onBlur: () => void;
  error?: string;
  hint?: string;
  autoComplete?: string;
  disabled?: boolean;
}

export function EmailField({ id, label = 'Email', value, onChange, onBlur, error, disabled, autoComplete }: FieldProps) {
  return (
    <div className="auth-field">
      <label htmlFor={id}>{label}</label>
      <div className={`auth-field__control${error ? ' is-invalid' : ''}`}>
        <Mail size={18} aria-hidden="true" />
        <input id={id} type="email" spellCheck={false} value={value} autoComplete={autoComplete} disabled={disabled}
          aria-invalid={error ? true : undefined} aria-describedby={error ? `${id}-error` : undefined}
          onChange={(e) => onChange(e.target.value)} onBlur={onBlur} />
      </div>
      {error && <div id={`${id}-error`} className="auth-field__error" role="alert">{error}</div>}
    </div>
  );
}

export function PasswordField({ id, label = 'Contraseña', value, onChange, onBlur, error, hint, autoComplete, disabled }: FieldProps) {
  const [shown, setShown] = useState(false);
  const toggle = shown ? 'Ocultar contraseña' : 'Mostrar contraseña';
  return (
    <div className="auth-field">
      <label htmlFor={id}>{label}</label>
      <div className={`auth-field__control${error ? ' is-invalid' : ''}`}>
        <Lock size={18} aria-hidden="true" />
        <input id={id} type={shown ? 'text' : 'password'} value={value} autoComplete={autoComplete} disabled={disabled}
          aria-invalid={error ? true : undefined} aria-describedby={error ? `${id}-error` : undefined}
          onChange={(e) => onChange(e.target.value)} onBlur={onBlur} />
        <button type="button" className="auth-field__toggle" aria-label={toggle} title={toggle} onClick={() => setShown(!shown)}>
          {shown ? <EyeOff size={18} aria-hidden="true" /> : <Eye size={18} aria-hidden="true" />}
        </button>
      </div>
      {error ? <div id={`${id}-error`} className="auth-field__error" role="alert">{error}</div> : hint ? <div className="auth-field__hint">{hint}</div> : null}
    </div>
  );
}

export function SubmitButton({ disabled, busy, label, busyLabel }: { disabled: boolean; busy: boolean; label: string; busyLabel: string }) {
  const cls = ['auth-submit', disabled && 'auth-submit--disabled', busy && 'auth-submit--loading'].filter(Boolean).join(' ');
  return (
    <button type="submit" className={cls} disabled={disabled} aria-busy={busy}>
      {busy ? (<><Loader2 className="auth-spin" size={18} aria-hidden="true" />{busyLabel}</>) : label}
    </button>
  );
}

export function AuthStatus({ tone, children }: { tone: 'error' | 'info' | 'success'; children: ReactNode }) {
  return <div className={`auth-status auth-status--${tone}`} role={tone === 'error' ? 'alert' : 'status'}>{children}</div>;
}
