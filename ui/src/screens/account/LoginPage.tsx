import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { errorText, invoke } from '../../bridge/bridge';
import { session } from '../../bridge/session';
import { AuthLayout } from './AuthLayout';
import { AuthStatus, EmailField, PasswordField, SubmitButton } from './AuthFields';
import { isValidEmail, loginErrorMessage } from './rules';

export function LoginPage() {
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(true);
  const [touched, setTouched] = useState({ email: false, password: false });
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const emailOk = isValidEmail(email);
  const canSubmit = emailOk && password !== '' && !busy;

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    setTouched({ email: true, password: true });
    if (!emailOk || !password || busy) return;
    setError('');
    setBusy(true);
    const address = email.trim();
    try {
      await invoke('account_login', { email: address, password, remember });
      session.signedIn(address);
      navigate('/', { replace: true });
    } catch (err) {
      setError(loginErrorMessage(errorText(err)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthLayout
      title="Bienvenido de nuevo"
      subtitle="Inicia sesión para acceder a Lumanto Desktop."
      footer={<>¿No tienes una cuenta? <Link to="/register">Crear cuenta</Link></>}
    >
      <form className="auth-form" onSubmit={(e) => void submit(e)} noValidate>
        {error && <AuthStatus tone="error">{error}</AuthStatus>}
        <EmailField id="login-email" autoComplete="username" value={email} onChange={(v) => { setEmail(v); setError(''); }}
          onBlur={() => setTouched((t) => ({ ...t, email: true }))} error={touched.email && !emailOk ? 'Introduce un correo válido.' : undefined} />
        <PasswordField id="login-password" autoComplete="current-password" value={password} onChange={(v) => { setPassword(v); setError(''); }}
          onBlur={() => setTouched((t) => ({ ...t, password: true }))} error={touched.password && !password ? 'Introduce tu contraseña.' : undefined} />
        <div className="auth-session-row">
          <label className="auth-remember"><input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />Mantener mi sesión</label>
        </div>
        <SubmitButton disabled={!canSubmit} busy={busy} label="Entrar" busyLabel="Iniciando sesión…" />
      </form>
    </AuthLayout>
  );
}
