import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';

let host: FakeHost;
const flush = () => act(async () => {});
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const run = async () => {
  fireEvent.click(screen.getByRole('button', { name: 'Analizar' }));
  await flush();
  await flush();
  await flush();
};
const sent = () => host.calls.filter((c) => c.cmd === 'run_web_tool').map((c) => c.args.request);
const result = () => (screen.queryByLabelText('Resultado') as HTMLTextAreaElement | null)?.value;

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
});
afterEach(() => {
  installHost(undefined);
  vi.unstubAllGlobals();
});

describe('web tool requests', () => {
  it.each<[string, [string, string][], Record<string, unknown>]>([
    ['extract-meta-tags', [['URL', '  https://e.example/  ']], { slug: 'extract-meta-tags', url: 'https://e.example/', options: {} }],
    ['seo-analyzer', [['URL', 'https://e.example/']], { slug: 'seo-analyzer', url: 'https://e.example/', options: {} }],
    [
      'backlink-checker',
      [['URL', ' https://t.example '], ['URLs de origen (una por línea)', 'https://a.example\nhttps://b.example']],
      { slug: 'backlink-checker', url: 'https://t.example', options: { source_urls: 'https://a.example\nhttps://b.example' } },
    ],
    [
      'sitemap-generator',
      [['Modo', 'crawl'], ['URL semilla', ' https://s.example '], ['Máximo de páginas', '0']],
      { slug: 'sitemap-generator', url: 'https://s.example', options: { mode: 'crawl', max_pages: 30, url_list: '' } },
    ],
    [
      'sitemap-generator',
      [['Modo', 'crawl'], ['URL semilla', 'https://s.example'], ['Máximo de páginas', '7,5']],
      { slug: 'sitemap-generator', url: 'https://s.example', options: { mode: 'crawl', max_pages: 7, url_list: '' } },
    ],
  ])('%s sends its request', async (slug, entries, request) => {
    host.reply('run_web_tool', { text: 'ok' });
    renderAt(`/web/${slug}`);
    await flush();
    for (const [label, value] of entries) type(label, value);
    await run();
    expect(sent()).toEqual([request]);
  });

  it.each([
    ['extract-meta-tags', [], 'Pega una URL válida.'],
    ['backlink-checker', [['URL', 'https://t.example']], 'Indica al menos una URL de origen.'],
    ['sitemap-generator', [['Modo', 'crawl']], 'Indica la URL semilla.'],
  ] as [string, [string, string][], string][])('%s checks before sending', async (slug, entries, message) => {
    renderAt(`/web/${slug}`);
    await flush();
    for (const [label, value] of entries) type(label, value);
    await run();
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(host.count('run_web_tool')).toBe(0);
  });
});

describe('web tool replies', () => {
  it('Enter in an address field runs the tool', async () => {
    host.reply('run_web_tool', { text: 'ok' });
    renderAt('/web/sitemap-generator');
    await flush();
    type('Modo', 'crawl');
    type('URL semilla', 'https://s.example');
    fireEvent.keyDown(screen.getByLabelText('URL semilla'), { key: 'Enter' });
    await flush();
    expect(sent()).toEqual([{ slug: 'sitemap-generator', url: 'https://s.example', options: { mode: 'crawl', max_pages: 30, url_list: '' } }]);
  });

  it('shows the SEO score, the checks and the report as text', async () => {
    host.reply('run_web_tool', {
      score: 85,
      checks: [{ name: 'Título', ok: true, message: '<b>Presente</b>', weight: 2 }, { name: 'H1', ok: false, message: '0 H1 encontrado(s) — ideal: 1', weight: 2 }],
      text: 'Análisis SEO — x',
    });
    renderAt('/web/seo-analyzer');
    await flush();
    type('URL', 'https://e.example/');
    await run();
    expect(screen.getByText('Puntuación: 85/100')).toBeInTheDocument();
    expect(screen.getByText('[OK] Título: <b>Presente</b>')).toBeInTheDocument();
    expect(screen.getByText('[--] H1: 0 H1 encontrado(s) — ideal: 1')).toBeInTheDocument();
    expect(document.querySelector('.web-tool-page b')).toBeNull();
    expect(result()).toBe('Análisis SEO — x');
  });

  it('shows meta rows, backlink results and the crawl sitemap', async () => {
    host.reply('run_web_tool', { rows: [{ name: 'Og Title', value: 'OG' }], text: 'URL: x' });
    const meta = renderAt('/web/extract-meta-tags');
    await flush();
    type('URL', 'https://e.example/');
    await run();
    expect(screen.getByText('Og Title')).toBeInTheDocument();
    expect(screen.getByText('OG')).toBeInTheDocument();
    meta.unmount();

    host.reply('run_web_tool', { results: [{ source: 'https://a.example', found: true, error: '' }, { source: 'https://b.example', found: false, error: 'La URL respondió con error HTTP 500.' }], text: 'Backlinks hacia: t' });
    const backlinks = renderAt('/web/backlink-checker');
    await flush();
    type('URL', 'https://t.example');
    type('URLs de origen (una por línea)', 'https://a.example');
    await run();
    expect(screen.getByText('https://a.example: Encontrado')).toBeInTheDocument();
    expect(screen.getByText('https://b.example: No encontrado (La URL respondió con error HTTP 500.)')).toBeInTheDocument();
    backlinks.unmount();

    host.reply('run_web_tool', { urls: ['https://s.example'], xml: '<urlset/>', text: '<urlset/>' });
    renderAt('/web/sitemap-generator');
    await flush();
    type('Modo', 'crawl');
    type('URL semilla', 'https://s.example');
    await run();
    expect(result()).toBe('<urlset/>');
  });

  it('shows the host error of the backlinks and the crawl as it comes', async () => {
    host.reply('run_web_tool', () => Promise.reject('Indica la URL objetivo.'));
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    renderAt('/web/backlink-checker');
    await flush();
    type('URL', 'https://t.example');
    type('URLs de origen (una por línea)', 'https://a.example');
    await run();
    expect(screen.getByRole('alert')).toHaveTextContent('Indica la URL objetivo.');
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});

describe('the page fallback', () => {
  const page = '<html lang="es"><title>Desde el webview</title><meta name="description" content="d"><h1>x</h1></html>';
  const response = (html: string, init: { ok?: boolean; status?: number; url?: string } = {}) =>
    Promise.resolve({ ok: init.ok ?? true, status: init.status ?? 200, url: init.url ?? 'https://e.example/final', text: async () => html });
  // The host's judgement of the address the page is about to read.
  beforeEach(() => {
    host.reply('is_public_web_address', (args: { url: string }) => Promise.resolve(args.url.startsWith('https://e.example/')));
  });

  it('computes the SEO result from the page when the host fails', async () => {
    host.reply('run_web_tool', () => Promise.reject('No se pudo acceder a la URL: Could not resolve host: e.example'));
    const fetchSpy = vi.fn(() => response(page));
    vi.stubGlobal('fetch', fetchSpy);
    renderAt('/web/seo-analyzer');
    await flush();
    type('URL', 'https://e.example/');
    await run();
    expect(fetchSpy).toHaveBeenCalledWith('https://e.example/', { redirect: 'manual', credentials: 'omit', signal: expect.any(AbortSignal) });
    expect(result()).toMatch(/^Análisis SEO — https:\/\/e\.example\/final\nPuntuación: \d+\/100/);
    expect(screen.getByText('[OK] Título: Presente — 16 caracteres (ideal 30–60)')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('meta tags from the page; a failed page fetch shows the CORS notice and the host text', async () => {
    host.reply('run_web_tool', () => Promise.reject('La URL respondió con error HTTP 503.'));
    vi.stubGlobal('fetch', vi.fn(() => response(page)));
    const first = renderAt('/web/extract-meta-tags');
    await flush();
    type('URL', 'https://e.example/');
    await run();
    expect(screen.getByText('Desde el webview')).toBeInTheDocument();
    first.unmount();

    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))));
    renderAt('/web/extract-meta-tags');
    await flush();
    type('URL', 'https://e.example/');
    await run();
    const alerts = screen.getAllByRole('alert').map((a) => a.textContent);
    expect(alerts).toEqual(['La URL respondió con error HTTP 503.', expect.stringContaining('No se pudo cargar la URL desde el webview (CORS).')]);
  });

  it('a redirect of the page\'s own request is never followed', async () => {
    host.reply('run_web_tool', () => Promise.reject('La página supera el límite de 2 MB.'));
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve({ ok: false, status: 0, type: 'opaqueredirect', url: 'https://e.example/' })));
    renderAt('/web/extract-meta-tags');
    await flush();
    type('URL', 'https://e.example/');
    await run();
    expect(screen.queryByText('Desde el webview')).toBeNull();
    const alerts = screen.getAllByRole('alert').map((a) => a.textContent);
    expect(alerts).toEqual(['La página supera el límite de 2 MB.', expect.stringContaining('No se pudo cargar la URL desde el webview (CORS).')]);
  });

  it.each([
    ['https://e.example/', 'No se pudo acceder a la URL: destino no permitido (red local o privada)'],
    ['https://192.168.1.1/', 'No se pudo acceder a la URL: Connection refused'],
    ['https://localhost:3000/', 'No se pudo acceder a la URL: Connection refused'],
    // Addresses of this machine or its network, as the host judges them.
    ['https://127.0.0.1/', 'No se pudo acceder a la URL: x'],
    ['https://0x7f.1/', 'La página supera el límite de 2 MB.'],
    ['https://[::1]/', 'La página supera el límite de 2 MB.'],
    ['https://localhost/', 'La página supera el límite de 2 MB.'],
    ['https://app.localhost/', 'La página supera el límite de 2 MB.'],
    ['https://router.example.com/', 'La página supera el límite de 2 MB.'],
  ])('never runs for %s after %s', async (url, hostError) => {
    host.reply('run_web_tool', () => Promise.reject(hostError));
    const fetchSpy = vi.fn(() => response(page));
    vi.stubGlobal('fetch', fetchSpy);
    renderAt('/web/seo-analyzer');
    await flush();
    type('URL', url);
    await run();
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([hostError]);
  });
});

describe('tools of the page alone', () => {
  it('minifies, converts and builds a list sitemap without the host', async () => {
    const minify = renderAt('/web/minify-code');
    await flush();
    await run();
    expect(screen.getByRole('alert')).toHaveTextContent('Pega el código a minificar.');
    type('Tipo de código', 'css');
    type('Código', 'a > b { margin: 0 auto; }');
    await run();
    expect(result()).toBe('a>b{margin:0 auto;}');
    minify.unmount();

    const convert = renderAt('/web/json-csv-converter');
    await flush();
    type('Datos', '[]');
    await run();
    expect(screen.getByRole('alert')).toHaveTextContent('JSON vacío.');
    type('Conversión', 'csv_to_json');
    type('Datos', 'a,b\n1,"x,y"');
    await run();
    expect(JSON.parse(result()!)).toEqual([{ a: '1', b: 'x,y' }]);
    convert.unmount();

    renderAt('/web/sitemap-generator');
    await flush();
    type('URLs (una por línea)', 'sin esquema');
    await run();
    expect(screen.getByRole('alert')).toHaveTextContent('Pega al menos una URL http/https.');
    type('URLs (una por línea)', 'https://a.example/\nhttps://a.example/');
    await run();
    expect(result()!.match(/<url>/g)).toHaveLength(1);
    expect(host.count('run_web_tool')).toBe(0);
  });

  it('sends an unknown slug back to the hub', async () => {
    renderAt('/web/not-a-tool');
    await flush();
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/web$/);
  });
});
