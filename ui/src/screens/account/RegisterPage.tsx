import { useEffect, useRef, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { errorText, invoke } from '../../bridge/bridge';
import { AuthLayout, OutsideLink } from './AuthLayout';
import { AuthStatus, EmailField, PasswordField, SubmitButton } from './AuthFields';
import { PRIVACY_URL, TERMS_URL } from './legal';
import { MIN_PASSWORD } from '../../shared/account/password';
import { isValidEmail, passwordTooShort, registerErrorMessage } from './rules';

export function RegisterPage() {
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [terms, setTerms] = useState(false);
  const [touched, setTouched] = useState({ email: false, password: false, confirm: false });
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [created, setCreated] = useState(false);
  const timer = useRef(0);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const emailOk = isValidEmail(email);
  const canSubmit = emailOk && password.length >= MIN_PASSWORD && confirm !== '' && confirm === password && terms && !busy && !created;
  const locked = busy || created;
  const passwordError = !password ? 'Introduce una contraseña.' : password.length < MIN_PASSWORD ? passwordTooShort() : undefined;
  const confirmError = !confirm ? 'Confirma tu contraseña.' : confirm !== password ? 'Las contraseñas no coinciden.' : undefined;
  const typed = <T,>(set: (v: T) => void) => (v: T) => { set(v); setError(''); };

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    setTouched({ email: true, password: true, confirm: true });
    if (!canSubmit) return;
    setError('');
    setBusy(true);
    try {
      await invoke('account_register', { email: email.trim(), password });
      setCreated(true);
      timer.current = window.setTimeout(() => navigate('/login', { replace: true }), 1100);
    } catch (err) {
      setError(registerErrorMessage(errorText(err)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthLayout
      title="Crear tu cuenta"
      subtitle="Regístrate para empezar a usar Lumanto Desktop."
      footer={<>¿Ya tienes una cuenta? <Link to="/login">Iniciar sesión</Link></>}
    >
      <form className="auth-form" onSubmit={(e) => void submit(e)} noValidate>
        {created && <AuthStatus tone="success">Cuenta creada. Redirigiendo al inicio de sesión…</AuthStatus>}
        {error && <AuthStatus tone="error">{error}</AuthStatus>}
        <EmailField id="reg-email" value={email} onChange={typed(setEmail)} disabled={locked}
          onBlur={() => setTouched((t) => ({ ...t, email: true }))} error={touched.email && !emailOk ? 'Introduce un correo válido.' : undefined} />
        <PasswordField id="reg-password" autoComplete="new-password" hint="Mínimo 8 caracteres." value={password} onChange={typed(setPassword)} disabled={locked}
          onBlur={() => setTouched((t) => ({ ...t, password: true }))} error={touched.password ? passwordError : undefined} />
        <PasswordField id="reg-confirm" label="Confirmar contraseña" autoComplete="new-password" value={confirm} onChange={typed(setConfirm)} disabled={locked}
          onBlur={() => setTouched((t) => ({ ...t, confirm: true }))} error={touched.confirm ? confirmError : undefined} />
        <label className="auth-terms">
          <input type="checkbox" checked={terms} disabled={locked} onChange={(e) => { setTerms(e.target.checked); setError(''); }} />
          <span>
            Acepto los <OutsideLink href={TERMS_URL}>términos de uso</OutsideLink> y la <OutsideLink href={PRIVACY_URL}>política de privacidad</OutsideLink> .
          </span>
        </label>
        <SubmitButton disabled={!canSubmit} busy={busy} label="Registrarme" busyLabel="Creando cuenta…" />
      </form>
    </AuthLayout>
  );
}
