import { MIN_PASSWORD } from '../../shared/account/password';

const LOCAL = /^[A-Za-z0-9`.!#$%&'*+/=?^_{|}~-]+$/;
const LABEL = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

export function isValidEmail(value: string): boolean {
  const v = value.trim();
  if (!v || v.length > 254) return false;
  const at = v.lastIndexOf('@');
  if (at <= 0) return false;
  const local = v.slice(0, at);
  const labels = v.slice(at + 1).split('.');
  return LOCAL.test(local) && labels.length >= 2 && labels.every((l) => LABEL.test(l));
}

// Bridge and protocol refusals carry "invalid" too ("invalid args …",
// "protocol: invalid JSON: …"); they are not a wrong password.
const NOT_CREDENTIALS = [/^invalid args/i, /^protocol: /i, /^Command .* not found$/];

export function loginErrorMessage(text: string): string {
  const lower = text.toLowerCase();
  const credentialsLike = text.includes('AUTH_INVALID') || (lower.includes('invalid') && !NOT_CREDENTIALS.some((r) => r.test(text)));
  if (credentialsLike) return 'El correo o la contraseña no son correctos.';
  if (text.includes('SERVER_UNAVAILABLE') || lower.includes('network')) {
    return 'No pudimos iniciar sesión. Comprueba tu conexión e inténtalo nuevamente.';
  }
  return 'No pudimos iniciar sesión. Inténtalo nuevamente.';
}

export const passwordTooShort = () => `La contraseña debe tener al menos ${MIN_PASSWORD} caracteres.`;

export function registerErrorMessage(text: string): string {
  const lower = text.toLowerCase();
  if (text.includes('EMAIL_TAKEN') || text.includes('CONFLICT') || lower.includes('already') || lower.includes('ya está registrado')) {
    return 'Ese correo ya está registrado.';
  }
  if (text.includes('contraseña') || text.includes('password') || text.includes('BAD_REQUEST')) {
    const i = text.indexOf(': ');
    const rest = i >= 0 ? text.slice(i + 2).trim() : '';
    return rest && rest.length < 160 ? rest : passwordTooShort();
  }
  if (text.includes('SERVER_UNAVAILABLE') || lower.includes('network')) {
    return 'No pudimos crear tu cuenta. Comprueba tu conexión e inténtalo otra vez.';
  }
  return 'No pudimos crear tu cuenta. Revisa los datos e inténtalo otra vez.';
}
