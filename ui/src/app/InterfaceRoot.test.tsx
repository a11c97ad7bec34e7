import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FakeHost, installHost } from '../../tests/support/fakeHost';
import { InterfaceRoot } from './InterfaceRoot';
import '../i18n';

afterEach(() => installHost(undefined));

describe('InterfaceRoot', () => {
  it('tells the developer when there is no host', async () => {
    render(<InterfaceRoot />);
    await act(async () => {});
    expect(screen.getByRole('heading', { name: 'Lumanto Desktop' })).toBeInTheDocument();
    expect(document.querySelector('.splash-screen')).not.toBeNull();
  });

  it('shows only the splash screen in the splash window', async () => {
    const host = installHost(new FakeHost('splash'))!;
    host.reply('get_bootstrap_progress', { stage: 'settings', percent: 60, label: 'Cargando preferencias…' });
    render(<InterfaceRoot />);
    await act(async () => {});
    expect(await screen.findByText('Cargando preferencias…')).toBeInTheDocument();
    expect(document.querySelector('.app-shell')).toBeNull();
    expect(host.listenerCount('lumanto://shutdown-confirmation-required')).toBe(0);
  });

  it('shows the router and the shutdown dialog in the main window', async () => {
    const host = installHost(new FakeHost('main'))!;
    host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
    host.reply('updater_get_status', { status: 'up_to_date' });
    render(<InterfaceRoot />);
    expect(await screen.findByText('Acceso rápido')).toBeInTheDocument();
    expect(host.listenerCount('lumanto://shutdown-confirmation-required')).toBe(1);
  });
});
