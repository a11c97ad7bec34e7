import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { matchRoutes } from 'react-router';
import { routes } from './routes';
import { renderAt } from '../../tests/render';
import { FakeHost, installHost } from '../../tests/support/fakeHost';
import { ALL_TOOLS } from '../catalog/tools';
import { TOOL_CATEGORIES } from '../catalog/categories';
import { HUBS } from '../screens/hubs/hubConfig';
import { session } from '../bridge/session';
import i18n from '../i18n';

const READY = { stage: 'ready', percent: 100, label: 'Listo' };
let host: FakeHost;

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', READY).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online', checked_at: 1, internet_ok: true, lumanto_api_ok: true });
  host.reply('updater_get_status', { status: 'up_to_date' });
});
afterEach(() => {
  installHost(undefined);
  session.signedOut();
  vi.useRealTimers();
});

const location = () => screen.getByTestId('location').textContent;

describe('route table', () => {
  it('resolves every category and tool route inside the shell', () => {
    const paths = [...TOOL_CATEGORIES.map((c) => c.path), ...ALL_TOOLS.map((t) => `${HUBS.find((h) => h.categorySlug === t.categorySlug)!.route}/${t.slug}`)];
    for (const p of paths) {
      const m = matchRoutes(routes, p)!;
      expect(m.map((x) => x.route.path ?? 'index').join(' > '), p).not.toMatch(/\*/);
    }
    expect(matchRoutes(routes, '/pdf/merge-pdf')!.at(-1)!.route.path).toBe('pdf/merge-pdf');
    expect(matchRoutes(routes, '/pdf/soon/x')!.at(-1)!.route.path).toBe('pdf/soon/:slug');
  });

  it.each([
    ['/nothing/here', '/'],
    ['/forgot-password', '/login'],
    ['/pdf/soon/not-a-tool', '/pdf'],
    ['/pdf/no-such-tool', '/pdf'],
    ['/video/merge-pdf', '/video'],
  ])('%s lands on %s', async (from, to) => {
    renderAt(from);
    await waitFor(() => expect(location()).toBe(to));
  });

  it('sends the coming-soon address of a tool that has its screen now to that screen', async () => {
    renderAt('/pdf/soon/edit-pdf');
    await waitFor(() => expect(location()).toBe('/pdf/edit-pdf'));
    expect(await screen.findByText('Editar PDF', { selector: 'h1' })).toBeInTheDocument();
    expect(screen.getByText('Abre un PDF para editarlo')).toBeInTheDocument();
    expect(screen.queryByText('Próximamente', { selector: '.status-badge' })).toBeNull();
  });
});

describe('shell', () => {
  it('shows the breadcrumb and the sidebar in catalogue order', async () => {
    renderAt('/settings?section=ai');
    const crumb = await screen.findByText('Configuración', { selector: '.topbar__crumb-current' });
    expect(crumb.parentElement!.textContent).toBe('Lumanto / Configuración');
    const nav = screen.getByRole('complementary', { name: 'Navegación' });
    const labels = within(nav).getAllByRole('button').map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual(['Inicio', 'PDF', 'Música', 'Imágenes', 'Video', 'Texto y productividad', 'CV', 'Seguridad y utilidades', 'Micro utilidades', 'Herramientas IA', 'Kit de comercio con IA', 'Web y SEO', 'Configuración']);
    expect(within(nav).getByRole('button', { name: 'Configuración' })).toHaveAttribute('aria-current', 'page');
  });

  it('counts active downloads in the badge and opens the drawer', async () => {
    host.reply('list_download_jobs', [
      { id: 'a', tool_slug: 'x', status: 'downloading', updated_at: 2, source_title: 'Uno' },
      { id: 'b', tool_slug: 'x', status: 'completed', updated_at: 1, source_title: 'Dos', output_path: '/tmp/d.mp4' },
    ]);
    renderAt('/');
    const btn = await screen.findByRole('button', { name: 'Descargas' });
    await waitFor(() => expect(btn.querySelector('.downloads-btn__badge')?.textContent).toBe('1'));
    fireEvent.click(btn);
    const drawer = screen.getByRole('dialog', { name: 'Descargas' });
    expect(within(drawer).getByText('Uno')).toBeInTheDocument();
    expect(within(drawer).getByRole('button', { name: 'Abrir archivo' })).toBeInTheDocument();
  });

  it('gives the connection dot a status role and follows the language in the top bar', async () => {
    renderAt('/');
    const dot = await screen.findByRole('status', { name: 'Conectado' });
    expect(dot).toHaveAttribute('title', 'Conectado');
    expect(screen.getByRole('button', { name: 'Descargas' })).toHaveAttribute('title', 'Descargas');
    await act(() => i18n.changeLanguage('en'));
    try {
      expect(screen.getByRole('status', { name: 'Connected' })).toHaveAttribute('title', 'Connected');
      expect(screen.getByRole('button', { name: 'Downloads' })).toHaveAttribute('title', 'Downloads');
    } finally {
      await act(() => i18n.changeLanguage('es'));
    }
  });

  it('shows the account menu only with a signed-in address and signs out to /login', async () => {
    host.reply('account_logout', () => Promise.reject('SERVER_UNAVAILABLE: down'));
    renderAt('/');
    await screen.findByText('Acceso rápido');
    expect(document.querySelector('.account-menu')).toBeNull();
    act(() => session.signedIn('ana@example.com'));
    // The store subscription is an effect, so the menu may show a commit later.
    fireEvent.click(await screen.findByRole('button', { name: /ana@example.com/ }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Cerrar sesión' }));
    await waitFor(() => expect(location()).toBe('/login'));
    expect(session.email()).toBeNull();
  });
});

describe('start-up gate', () => {
  it('opens on the later ready event after the polls are used up', async () => {
    vi.useFakeTimers();
    host.reply('get_bootstrap_progress', { stage: 'database', percent: 40, label: 'Base de datos' });
    renderAt('/');
    expect(screen.getByText('Preparando Lumanto…')).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(31_000);
    });
    expect(host.count('get_bootstrap_progress')).toBe(61);
    expect(screen.getByText('Preparando Lumanto…')).toBeInTheDocument();
    await act(async () => host.emit('bootstrap://progress', READY));
    expect(screen.getByText('Acceso rápido')).toBeInTheDocument();
  });

  it('never sends the user to /login when the host cannot report its start-up', async () => {
    vi.useFakeTimers();
    host.replies.delete('get_bootstrap_progress');
    renderAt('/');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(31_000);
    });
    expect(location()).toBe('/');
    expect(screen.getByText('Acceso rápido')).toBeInTheDocument();
  });

  it('stops polling once released by a poll', async () => {
    vi.useFakeTimers();
    let n = 0;
    host.reply('get_bootstrap_progress', () => (++n >= 3 ? READY : { stage: 'settings', percent: 60, label: '' }));
    renderAt('/');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect(screen.getByText('Acceso rápido')).toBeInTheDocument();
    expect(host.count('get_bootstrap_progress')).toBe(3);
    expect(host.listenerCount('bootstrap://progress')).toBe(0);
  });
});
