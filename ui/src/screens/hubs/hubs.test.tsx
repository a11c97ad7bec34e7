import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import i18n from '../../i18n';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';
import { PDF_TOOLS } from '../../catalog/tools';
import type { ToolDefinition } from '../../catalog/types';
import { filterTools, hubByRoute, HUBS, quickActionRoute, toolRoute } from './hubConfig';
import { FilterTabs } from './FilterTabs';
import { homeSubmitRoute, homeSuggestions } from './HomePage';

const t = (k: string) => i18n.t(k);
let host: FakeHost;
beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
});
afterEach(() => installHost(undefined));

describe('route rule', () => {
  it.each([
    ['/video', 'trim-video', true, undefined, '/video/trim-video'],
    ['/pdf', 'split-pdf', false, undefined, '/pdf/soon/split-pdf'],
    ['/video', 'trim-video', false, undefined, '/video/trim-video'],
    ['/web', 'seo-analyzer', false, (s: string) => `/web/later/${s}`, '/web/later/seo-analyzer'],
  ])('%s %s implemented=%s', (hub, slug, impl, soon, route) => {
    expect(toolRoute(hub, slug, impl, soon)).toBe(route);
  });

  it('sends a quick action without a tool in the list to hub plus slug', () => {
    expect(quickActionRoute(hubByRoute('/micro')!, 'nope')).toBe('/micro/nope');
    expect(quickActionRoute(hubByRoute('/pdf')!, 'edit-pdf')).toBe('/pdf/edit-pdf');
    expect(quickActionRoute(hubByRoute('/pdf')!, 'merge-pdf')).toBe('/pdf/merge-pdf');
  });
});

describe('hub filter', () => {
  const tools: ToolDefinition[] = [
    { ...PDF_TOOLS[0], status: 'implemented' },
    { ...PDF_TOOLS[1], status: 'planned' },
    { ...PDF_TOOLS[2], status: 'planned' },
  ];
  it.each([
    ['all', '', ['merge-pdf', 'split-pdf', 'compress-pdf']],
    ['ready', '', ['merge-pdf']],
    ['planned', '', ['split-pdf', 'compress-pdf']],
    ['all', 'split', ['split-pdf']],
    ['all', '  UNIR ', ['merge-pdf']],
    ['all', 'tamaño', ['compress-pdf']],
    ['ready', 'split', []],
  ] as const)('filter %s, query %j', (filter, q, slugs) => {
    expect(filterTools(tools, filter, q, t).map((x) => x.slug)).toEqual(slugs);
  });

  it('moves between tabs with the keys, wrapping', () => {
    let value: 'all' | 'ready' | 'planned' = 'all';
    const r = render(<FilterTabs value={value} onChange={(v) => (value = v)} />);
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((x) => x.tabIndex)).toEqual([0, -1, -1]);
    fireEvent.keyDown(tabs[0], { key: 'ArrowLeft' });
    expect(value).toBe('planned');
    r.rerender(<FilterTabs value={value} onChange={(v) => (value = v)} />);
    fireEvent.keyDown(screen.getAllByRole('tab')[2], { key: 'ArrowRight' });
    expect(value).toBe('all');
    fireEvent.keyDown(screen.getAllByRole('tab')[0], { key: 'End' });
    expect(value).toBe('planned');
    fireEvent.keyDown(screen.getAllByRole('tab')[0], { key: 'Home' });
    expect(value).toBe('all');
  });
});

describe('home search', () => {
  it.each([
    ['p', []],
    ['pdf', ['merge-pdf', 'compress-pdf', 'split-pdf', 'repair-pdf', 'jpg-to-pdf', 'word-to-pdf']],
    ['contraseña', ['password-generator', 'password-strength']],
    ['resum', ['text-summarizer', 'summarize-pdf']],
  ])('suggests for %j', (q, slugs) => {
    expect(homeSuggestions(q, t).map((s) => s.tool.slug)).toEqual(slugs);
  });

  it.each([
    ['video', '/video/compress-video'],
    ['ai', '/ai'],
    ['unir', '/pdf/merge-pdf'],
    ['xyz pdf', '/pdf'],
  ])('submitting %j opens %s', (q, route) => {
    expect(homeSubmitRoute(q, t)).toBe(route);
  });
});

describe('everyday words', () => {
  it.each([
    ['voz', 'es'],
    ['leer', 'es'],
    ['voice', 'en'],
    ['read al', 'en'],
  ])('%j finds text to speech at home and on its hub (%s)', async (q, language) => {
    await i18n.changeLanguage(language);
    try {
      const tt = i18n.t.bind(i18n) as (k: string) => string;
      expect(homeSuggestions(q, tt).map((s) => s.tool.slug)).toContain('text-to-speech');
      const music = HUBS.find((h) => h.route === '/music')!;
      expect(filterTools(music.tools, 'all', q, tt).map((x) => x.slug)).toEqual(['text-to-speech']);
    } finally {
      await i18n.changeLanguage('es');
    }
  });
});

describe('hub pages', () => {
  it.each(HUBS.map((h) => [h.route, h.tools.length]))('%s renders its %i cards', async (route, count) => {
    renderAt(route as string);
    const cards = await screen.findAllByRole('button', { name: /./ }).then(() => document.querySelectorAll('.tool-card'));
    expect(cards).toHaveLength(count as number);
    expect(document.querySelector('.module-eyebrow')!.textContent).toContain(`${count}`);
  });

  it('filters the grid by search and tab, and Ctrl+K focuses the search', async () => {
    renderAt('/pdf');
    const search = await screen.findByRole('searchbox', { name: 'Buscar herramientas PDF…' });
    fireEvent.change(search, { target: { value: 'split' } });
    expect([...document.querySelectorAll('.tool-card')].map((c) => c.getAttribute('data-slug'))).toEqual(['split-pdf']);
    fireEvent.change(search, { target: { value: '' } });
    fireEvent.click(screen.getByRole('tab', { name: 'Disponibles' }));
    expect(document.querySelectorAll('.tool-card')).toHaveLength(PDF_TOOLS.filter((x) => x.status === 'implemented').length);
    fireEvent.click(screen.getByRole('tab', { name: 'Próximamente' }));
    expect(document.querySelectorAll('.tool-card')).toHaveLength(PDF_TOOLS.filter((x) => x.status === 'planned').length);
    search.blur();
    fireEvent.keyDown(window, { key: 'K', ctrlKey: true });
    expect(search).toHaveFocus();
  });

  it('opens a card by the route rule', async () => {
    renderAt('/video');
    const card = (await screen.findByText('Cortar video')).closest('.tool-card') as HTMLElement;
    expect(within(card).queryByText('Próximamente', { selector: '.status-badge' })).toBeNull();
    fireEvent.click(card);
    await waitFor(() => expect(screen.getByTestId('location').textContent).toBe('/video/trim-video'));
  });

  it('opens a quick action by the route rule', async () => {
    renderAt('/pdf');
    fireEvent.click(await screen.findByRole('button', { name: 'Unir' }));
    await waitFor(() => expect(screen.getByTestId('location').textContent).toBe('/pdf/merge-pdf'));
    expect(await screen.findByRole('heading', { name: 'Unir PDF', level: 1 })).toBeInTheDocument();
  });

  it('shows the cards in the new language after a switch, and again after switching back', async () => {
    renderAt('/pdf');
    const card = () => document.querySelector('.tool-card[data-slug="merge-pdf"]')!;
    await waitFor(() => expect(card().textContent).toContain('Disponible'));
    try {
      await act(() => i18n.changeLanguage('en'));
      expect(card().textContent).toContain('Available');
      expect(card().querySelector('.tool-card__title')!.textContent).toBe(i18n.t('pdf.tools.mergePdf.name'));
      expect(card().textContent).not.toContain('Disponible');
    } finally {
      await act(() => i18n.changeLanguage('es'));
    }
    expect(card().textContent).toContain('Disponible');
  });

  it('shows the home page with featured tools and module cards', async () => {
    renderAt('/');
    expect(await screen.findByText('Acceso rápido')).toBeInTheDocument();
    expect(document.querySelectorAll('.home-page .tool-card')).toHaveLength(6);
    expect(document.querySelectorAll('.module-card')).toHaveLength(6);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'pdf' } });
    expect(screen.getAllByRole('listbox')[0].textContent).toBe('Unir PDFComprimir PDFDividir PDFReparar PDFImágenes a PDFWord a PDF');
  });
});
