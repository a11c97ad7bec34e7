import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';
import { session } from '../../bridge/session';
import { isValidEmail, loginErrorMessage, registerErrorMessage } from './rules';
import '../../i18n';

let host: FakeHost;
beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
});
afterEach(() => {
  installHost(undefined);
  session.signedOut();
  vi.useRealTimers();
});

describe('rules', () => {
  it.each([
    ['ana@example.com', true],
    ['  ana@example.com  ', true],
    ['ana@localhost', false],
    ['ana@-bad.com', false],
    ['a.b+c@sub.example.org', true],
    ['añа@example.com', false],
    [`${'a'.repeat(243)}@example.com`, false],
    [`${'a'.repeat(242)}@example.com`, true],
    ['', false],
  ])('e-mail %j is valid: %s', (v, ok) => {
    expect(isValidEmail(v)).toBe(ok);
  });

  it.each([
    ['AUTH_INVALID: credenciales', 'El correo o la contraseña no son correctos.'],
    ['Invalid Credentials', 'El correo o la contraseña no son correctos.'],
    ['protocol: invalid JSON: unexpected end', 'No pudimos iniciar sesión. Inténtalo nuevamente.'],
    ['invalid args for account_login', 'No pudimos iniciar sesión. Inténtalo nuevamente.'],
    ['SERVER_UNAVAILABLE: connection refused', 'No pudimos iniciar sesión. Comprueba tu conexión e inténtalo nuevamente.'],
    ['Command account_login not found', 'No pudimos iniciar sesión. Inténtalo nuevamente.'],
  ])('sign-in error %j', (text, message) => {
    expect(loginErrorMessage(text)).toBe(message);
  });

  it.each([
    ['EMAIL_TAKEN: x', 'Ese correo ya está registrado.'],
    ['BAD_REQUEST: La contraseña es demasiado común', 'La contraseña es demasiado común'],
    ['BAD_REQUEST', 'La contraseña debe tener al menos 8 caracteres.'],
    ['SERVER_UNAVAILABLE: down', 'No pudimos crear tu cuenta. Comprueba tu conexión e inténtalo otra vez.'],
    ['boom', 'No pudimos crear tu cuenta. Revisa los datos e inténtalo otra vez.'],
  ])('registration error %j', (text, message) => {
    expect(registerErrorMessage(text)).toBe(message);
  });
});

describe('LoginPage', () => {
  it('signs in with the trimmed address, keeps it in memory and opens the shell', async () => {
    host.reply('account_login', null);
    renderAt('/login');
    const submit = screen.getByRole('button', { name: 'Entrar' });
    expect(submit).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: ' ana@example.com ' } });
    fireEvent.change(screen.getByLabelText('Contraseña'), { target: { value: 'secreto' } });
    fireEvent.click(submit);
    await waitFor(() => expect(screen.getByTestId('location').textContent).toBe('/'));
    expect(host.calls.find((c) => c.cmd === 'account_login')!.args).toEqual({ email: 'ana@example.com', password: 'secreto', remember: true });
    expect(session.email()).toBe('ana@example.com');
    expect(await screen.findByRole('button', { name: /ana@example.com/ })).toBeInTheDocument();
  });

  it('shows the mapped error and clears it when typing', async () => {
    host.reply('account_login', () => Promise.reject('AUTH_INVALID: no'));
    renderAt('/login');
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'ana@example.com' } });
    fireEvent.change(screen.getByLabelText('Contraseña'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
    expect(await screen.findByText('El correo o la contraseña no son correctos.')).toBeInTheDocument();
    expect(session.email()).toBeNull();
    fireEvent.change(screen.getByLabelText('Contraseña'), { target: { value: 'xy' } });
    expect(screen.queryByText('El correo o la contraseña no son correctos.')).toBeNull();
  });
});

describe('RegisterPage', () => {
  it('needs the terms, then creates the account and goes to /login after 1100 ms', async () => {
    host.reply('account_register', null);
    renderAt('/register');
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'ana@example.com' } });
    fireEvent.change(screen.getByLabelText('Contraseña'), { target: { value: '12345678' } });
    fireEvent.change(screen.getByLabelText('Confirmar contraseña'), { target: { value: '12345678' } });
    const submit = screen.getByRole('button', { name: 'Registrarme' });
    expect(submit).toBeDisabled();
    fireEvent.click(screen.getByRole('checkbox'));
    expect(submit).toBeEnabled();
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.click(submit);
    expect(await screen.findByText('Cuenta creada. Redirigiendo al inicio de sesión…')).toBeInTheDocument();
    expect(screen.getByLabelText('Email')).toBeDisabled();
    expect(screen.getByTestId('location').textContent).toBe('/register');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1200);
    });
    expect(screen.getByTestId('location').textContent).toBe('/login');
  });
});
