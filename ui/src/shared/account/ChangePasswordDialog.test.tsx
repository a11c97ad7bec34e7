import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { ChangePasswordDialog } from './ChangePasswordDialog';
import '../../i18n';

let host: FakeHost;
beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
});
afterEach(() => {
  installHost(undefined);
});

describe('ChangePasswordDialog', () => {
  const fill = (cur: string, next: string, conf: string) => {
    fireEvent.change(screen.getByLabelText('Contraseña actual'), { target: { value: cur } });
    fireEvent.change(screen.getByLabelText('Nueva contraseña'), { target: { value: next } });
    fireEvent.change(screen.getByLabelText('Confirmar nueva contraseña'), { target: { value: conf } });
    fireEvent.click(screen.getByRole('button', { name: 'Cambiar contraseña' }));
  };

  it.each([
    ['', 'abcdefgh', 'abcdefgh', 'Completa los tres campos de contraseña.'],
    ['old', 'abcdefg', 'abcdefg', 'La nueva contraseña debe tener al menos 8 caracteres.'],
    ['old', 'abcdefgh', 'abcdefgx', 'Las contraseñas nuevas no coinciden.'],
  ])('refuses %j/%j/%j before calling the host', (cur, next, conf, message) => {
    render(<ChangePasswordDialog email="ana@example.com" onClose={() => {}} />);
    fill(cur, next, conf);
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(host.count('account_change_password')).toBe(0);
  });

  it('does not close on Escape while the change runs, then shows success', async () => {
    let finish: (v: unknown) => void = () => {};
    host.reply('account_change_password', () => new Promise((r) => (finish = r)));
    const onClose = vi.fn();
    render(<ChangePasswordDialog email="" onClose={onClose} />);
    expect(screen.getByLabelText('Contraseña actual')).toHaveFocus();
    fill('old', 'abcdefgh', 'abcdefgh');
    expect(await screen.findByRole('button', { name: 'Cambiando…' })).toBeDisabled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => finish(null));
    expect(screen.getByText('Contraseña cambiada correctamente.')).toBeInTheDocument();
    expect(host.calls.at(-1)!.args).toEqual({ currentPassword: 'old', newPassword: 'abcdefgh' });
    fireEvent.click(screen.getByRole('button', { name: 'Listo' }));
    expect(onClose).toHaveBeenCalled();
  });
});
