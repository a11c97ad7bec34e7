import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FakeHost, installHost } from '../../tests/support/fakeHost';
import { InterfaceRoot, startInStoredLanguage } from './InterfaceRoot';
import i18n from '../i18n';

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

  it.each([
    ['en', 'Quick access'],
    ['es', 'Acceso rápido'],
    ['fr', 'Acceso rápido'],
    [null, 'Acceso rápido'],
  ])('opens the main window in the stored language %s', async (stored, heading) => {
    const host = installHost(new FakeHost('main'))!;
    host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
    host.reply('updater_get_status', { status: 'up_to_date' });
    // null: the settings can't be read.
    if (stored) host.reply('get_settings', { language: stored });
    try {
      render(<InterfaceRoot />);
      expect(await screen.findByText(heading)).toBeInTheDocument();
      expect(host.count('get_settings')).toBe(1);
    } finally {
      await act(async () => {
        await i18n.changeLanguage('es');
      });
    }
  });

  it('does not wait long for a host that keeps the settings', async () => {
    const host = installHost(new FakeHost('main'))!;
    host.reply('get_settings', () => new Promise(() => {}));
    const began = performance.now();
    await startInStoredLanguage(50);
    expect(performance.now() - began).toBeLessThan(2000);
    expect(i18n.language).toBe('es');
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
