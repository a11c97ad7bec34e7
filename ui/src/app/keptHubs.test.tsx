import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { renderAt } from '../../tests/render';
import { FakeHost, installHost } from '../../tests/support/fakeHost';
import { session } from '../bridge/session';
import { KEPT_HUBS, keptHubRoute } from './keptHubs';

beforeEach(() => {
  const host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []);
  host.reply('get_connectivity', { state: 'online', checked_at: 1, internet_ok: true, lumanto_api_ok: true });
  host.reply('updater_get_status', { status: 'up_to_date' });
});
afterEach(() => {
  installHost(undefined);
  session.signedOut();
});

// The hub of `route` that is shown: in the page, not inert.
const shownHub = (route: string) => document.querySelector<HTMLElement>(`.kept-hub:not([inert]) .hub-page[data-hub="${route}"]`);

const open = async (label: string, route: string) => {
  fireEvent.click(within(screen.getByRole('complementary', { name: 'Navegación' })).getByRole('button', { name: label }));
  await waitFor(() => expect(shownHub(route)).not.toBeNull());
  return shownHub(route)!;
};

// Kept out of sight and out of reach: not drawn, and inert (no focus, no find, not read out).
const expectPutAway = (hub: HTMLElement) => {
  const holder = hub.closest('.kept-hub')!;
  expect(holder).toHaveClass('kept-hub--hidden');
  expect(holder).toHaveAttribute('inert');
};

describe('kept hubs', () => {
  it.each([
    ['/pdf', '/pdf'],
    ['/pdf/', '/pdf'],
    ['/images', '/images'],
    ['/pdf/merge-pdf', null],
    ['/ai', null],
    ['/', null],
    ['/curriculum', null],
  ])('%s keeps hub %s', (path, kept) => {
    expect(keptHubRoute(path)).toBe(kept);
  });

  it('puts a visited hub back as a new one would open, and keeps it out of sight and reach meanwhile', async () => {
    renderAt('/pdf');
    const pdf = await screen.findByText('', { selector: '.hub-page[data-hub="/pdf"]' });
    const search = within(pdf).getByRole('searchbox');
    fireEvent.change(search, { target: { value: 'unir' } });
    fireEvent.click(within(pdf).getByRole('tab', { name: 'Próximamente' }));

    const images = await open('Imágenes', '/images');
    expectPutAway(pdf);
    expect(document.querySelectorAll('.kept-hub:not([inert])')).toHaveLength(1);
    act(() => {
      fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    });
    expect(document.activeElement).toBe(within(images).getByRole('searchbox'));

    const back = await open('PDF', '/pdf');
    expect(back).toBe(pdf);
    expect(within(back).getByRole('searchbox')).toHaveValue('');
    expect(within(back).getByRole('tab', { name: 'Todas' })).toHaveAttribute('aria-selected', 'true');
    expect(back.querySelectorAll('.tool-card')).toHaveLength(27);
    expectPutAway(images);
    expect(back.closest('.kept-hub')).not.toHaveAttribute('inert');

    // Away from every hub, the kept ones leave the window's keys alone.
    fireEvent.click(within(screen.getByRole('complementary', { name: 'Navegación' })).getByRole('button', { name: 'Configuración' }));
    await waitFor(() => expect(document.querySelector('.kept-hub:not([inert])')).toBeNull());
    expectPutAway(back);
    expect(fireEvent.keyDown(window, { key: 'k', ctrlKey: true })).toBe(true);
  });

  it(`builds anew a hub left further back than the last ${KEPT_HUBS}`, async () => {
    renderAt('/pdf');
    const pdf = await screen.findByText('', { selector: '.hub-page[data-hub="/pdf"]' });
    const others: [string, string][] = [['Imágenes', '/images'], ['Video', '/video'], ['Música', '/music']];
    for (const [label, route] of others.slice(0, KEPT_HUBS)) await open(label, route);
    const again = await open('PDF', '/pdf');
    expect(again).not.toBe(pdf);
    expect(pdf.isConnected).toBe(false);
    expect(document.querySelectorAll('.kept-hub')).toHaveLength(KEPT_HUBS);
    expect(again.querySelectorAll('.tool-card')).toHaveLength(27);
  });
});
