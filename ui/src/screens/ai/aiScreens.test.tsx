import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { renderAt } from '../../../tests/render';
import { buildCommerceRequest, type CommerceInputs } from './commerce';
import { tools } from './tools';

const COMMERCE = tools.filter((e) => e.categorySlug === 'ai-commerce-toolkit').map((e) => [e.slug, (e.inputs as CommerceInputs).fields] as const);

let host: FakeHost;
const flush = () => act(async () => {});
const RATE = 'Groq ha limitado temporalmente las solicitudes. Espera unos minutos e inténtalo de nuevo.';

function ready(configured = true, availability: unknown = 'ready') {
  host.reply('get_groq_status', { configured, masked_key: null, last_validated_at: null, last_ok: null });
  host.reply('get_ai_availability', availability);
}

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' });
  ready();
});
afterEach(() => installHost(undefined));

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const gateNotice = () => document.querySelector<HTMLElement>('.ai-gate')!;
const runArgs = () => host.calls.filter((c) => c.cmd === 'run_ai_tool').map((c) => c.args.request);

describe('AI form tools', () => {
  it('checks the text first, then sends it as typed and shows the answer as plain text', async () => {
    renderAt('/ai/text-summarizer');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Pega el texto a procesar.');
    expect(host.count('run_ai_tool')).toBe(0);

    host.reply('run_ai_tool', { text: '<b>Resumen</b>\n<img src=x onerror=alert(1)>' });
    type('Texto', '  Un texto largo ');
    fireEvent.change(screen.getByLabelText('Longitud'), { target: { value: 'long' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(runArgs()).toEqual([{ slug: 'text-summarizer', options: { text: '  Un texto largo ', length: 'long' } }]);
    expect(screen.getByLabelText('Resultado')).toHaveValue('<b>Resumen</b>\n<img src=x onerror=alert(1)>');
    expect(document.querySelector('.ai-tool-page b, .ai-tool-page img')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each<[string, [string, string][], Record<string, unknown>]>([
    ['email-generator', [['Contexto del email', 'Confirmar la cita'], ['Destinatario', 'Ana']], { text: 'Confirmar la cita', tone: 'professional', email_type: 'general', recipient: 'Ana', subject_hint: '' }],
    ['text-humanizer', [['Texto', 'Hola']], { text: 'Hola', level: 'medium' }],
    ['prompt-generator', [['Tema u objetivo', 'SaaS'], ['Cantidad de prompts', '']], { topic: 'SaaS', style: 'general', count: 5 }],
    ['prompt-generator', [['Tema u objetivo', 'SaaS'], ['Cantidad de prompts', '12']], { topic: 'SaaS', style: 'general', count: 12 }],
    ['prompt-generator', [['Tema u objetivo', 'SaaS'], ['Cantidad de prompts', '7,6']], { topic: 'SaaS', style: 'general', count: 8 }],
  ])('%s sends its options', async (slug, entries, options) => {
    host.reply('run_ai_tool', { text: 'ok' });
    renderAt(`/ai/${slug}`);
    await flush();
    for (const [label, value] of entries) type(label, value);
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(runArgs()).toEqual([{ slug, options }]);
  });

  it.each(['40', '2', '12,6'])('a prompt count of %s outside 3 to 12 is refused, with the range, not clamped', async (count) => {
    host.reply('run_ai_tool', { text: 'ok' });
    renderAt('/ai/prompt-generator');
    await flush();
    expect(screen.getByText('Entre 3 y 12.')).toBeInTheDocument();
    type('Tema u objetivo', 'SaaS');
    type('Cantidad de prompts', count);
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(runArgs()).toEqual([]);
    expect(screen.getByRole('alert')).toHaveTextContent('Indica una cantidad de prompts entre 3 y 12.');
  });

  it.each([
    ['email-generator', 'Describe el contexto del email.'],
    ['prompt-generator', 'Indica el tema u objetivo.'],
  ])('%s with its main field blank says so and sends nothing', async (slug, message) => {
    renderAt(`/ai/${slug}`);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(host.count('run_ai_tool')).toBe(0);
  });

  it('sends a slug outside the AI list back to the hub', async () => {
    renderAt('/ai/ad-copy-generator');
    await flush();
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/ai$/);
  });
});

describe('the AI gate on a tool', () => {
  it('after a rate limit hides the form, and "Reintentar" brings it back even though focus checks keep it closed', async () => {
    renderAt('/ai/text-summarizer');
    await flush();
    host.reply('run_ai_tool', () => Promise.reject('Groq error 429 Too Many Requests: {"error":"rate_limit_exceeded"}'));
    type('Texto', 'Hola');
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(screen.getByText('Groq ha limitado temporalmente las solicitudes')).toBeInTheDocument();
    expect(screen.queryByLabelText('Texto')).toBeNull();

    // The host still says ready; the page's error keeps the notice up.
    act(() => void window.dispatchEvent(new Event('focus')));
    await flush();
    expect(screen.queryByLabelText('Texto')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Reintentar' }));
    await flush();
    expect(screen.getByLabelText('Texto')).toBeInTheDocument();
    expect(screen.queryByText(RATE)).toBeNull();
    expect(screen.queryByText('Groq ha limitado temporalmente las solicitudes')).toBeNull();
  });

  it('after a 401 shows the invalid-key notice that leads to the AI settings', async () => {
    renderAt('/ai/text-humanizer');
    await flush();
    host.reply('run_ai_tool', () => Promise.reject('Groq error 401 Unauthorized: {"error":{"message":"Invalid API Key"}}'));
    type('Texto', 'Hola');
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    const notice = gateNotice();
    expect(notice).toHaveTextContent('No pudimos validar tu conexión con Groq');
    expect(notice).toHaveTextContent('Revisa la clave configurada.');
    fireEvent.click(within(notice).getByRole('button', { name: 'Revisar configuración' }));
    await flush();
    expect(screen.getByTestId('location')).toHaveTextContent('/settings?section=ai');
  });

  it('keeps the form while availability fails with a key configured', async () => {
    host.reply('get_ai_availability', () => Promise.reject('Command get_ai_availability not found'));
    renderAt('/ai/text-summarizer');
    await flush();
    expect(gateNotice()).toHaveTextContent('Comprobando Lumanto IA…');
    expect(screen.getByLabelText('Texto')).toBeInTheDocument();
  });

  it('offline wins over a missing key; "Reintentar" rechecks the connection first', async () => {
    ready(false, 'no_internet');
    host.reply('recheck_connectivity', () => {
      ready(true, 'ready');
      return null;
    });
    renderAt('/ai/text-summarizer');
    await flush();
    expect(gateNotice()).toHaveTextContent('Las herramientas de IA necesitan conexión para comunicarse con Groq.');
    expect(screen.queryByLabelText('Texto')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Reintentar' }));
    await flush();
    const order = host.calls.map((c) => c.cmd).filter((c) => ['recheck_connectivity', 'get_ai_availability'].includes(c));
    expect(order.slice(-2)).toEqual(['recheck_connectivity', 'get_ai_availability']);
    expect(screen.getByLabelText('Texto')).toBeInTheDocument();
  });

  it('without a key points to the AI settings and opens once the window regains focus after the key was set', async () => {
    ready(false, 'api_key_missing');
    renderAt('/ai/prompt-generator');
    await flush();
    expect(screen.getByText('Lumanto IA no está configurado')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Configurar Lumanto IA' })).toBeInTheDocument();
    ready(true, 'ready');
    act(() => void window.dispatchEvent(new Event('focus')));
    await flush();
    expect(screen.getByLabelText('Tema u objetivo')).toBeInTheDocument();
  });
});

describe('the gate elsewhere', () => {
  it.each(['/ai', '/commerce'])('the hub %s stays usable under the notice', async (route) => {
    ready(false, 'api_key_missing');
    renderAt(route);
    await flush();
    expect(screen.getByText('Lumanto IA no está configurado')).toBeInTheDocument();
    expect(document.querySelectorAll('.tool-card').length).toBeGreaterThan(4);
  });

  it.each<[string, boolean, boolean]>([
    ['summarize-pdf', false, true],
    ['translate-pdf', false, true],
    ['summarize-pdf', true, false],
    ['compress-pdf', false, false],
  ])('the PDF tool %s with groq configured %s shows the gate: %s', async (slug, groq, shown) => {
    ready(groq, groq ? 'ready' : 'api_key_missing');
    host.reply('detect_external_tools', { libreoffice: true, tesseract: true, ghostscript: true, groq_configured: groq });
    host.reply('list_components', [{ id: 'ghostscript', status: 'installed', executable_path: '/usr/bin/gs' }]);
    renderAt(`/pdf/${slug}`);
    await flush();
    expect(screen.queryByText('Lumanto IA no está configurado') !== null).toBe(shown);
    expect(screen.getByRole('button', { name: 'Ejecutar' })).toBeInTheDocument();
  });
});

describe('commerce', () => {
  it.each(COMMERCE)('%s sends the name, its facts that are not blank, then the features', (slug, extra) => {
    const values: Record<string, string> = { product_name: '  Botella  ', product_features: '  acero, 750 ml ' };
    extra.forEach((k, i) => (values[k] = i === 0 ? '   ' : ` ${k} `));
    const built = buildCommerceRequest(slug, extra, values);
    const expected: Record<string, string> = { product_name: 'Botella' };
    extra.slice(1).forEach((k) => (expected[k] = ` ${k} `));
    expected.product_features = 'acero, 750 ml';
    expect(built).toEqual({ request: { slug, options: { fields: expected } } });
    expect(Object.keys((built as { request: { options: { fields: object } } }).request.options.fields)).toEqual(Object.keys(expected));
  });

  it('a form without a product name sends nothing; a filled one shows its answer', async () => {
    renderAt('/commerce/ad-copy-generator');
    await flush();
    for (const label of ['Nombre del producto', 'Características / beneficios', 'Oferta / promoción', 'Plataforma', 'Audiencia', 'Tono', 'Idioma']) {
      expect(screen.getByLabelText(label)).toBeInTheDocument();
    }
    expect(screen.getByLabelText('Oferta / promoción').tagName).toBe('TEXTAREA');
    expect(screen.getByPlaceholderText('Ej.: Auriculares inalámbricos Pro')).toBeInTheDocument();
    type('Nombre del producto', '   ');
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Indica el nombre del producto.');
    expect(host.count('run_ai_tool')).toBe(0);

    host.reply('run_ai_tool', { text: 'Anuncio listo' });
    type('Nombre del producto', 'Botella');
    type('Plataforma', 'Instagram');
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(runArgs()).toEqual([{ slug: 'ad-copy-generator', options: { fields: { product_name: 'Botella', platform: 'Instagram' } } }]);
    expect(screen.getByLabelText('Resultado')).toHaveValue('Anuncio listo');
  });

  it('a host error is shown through mapAiError', async () => {
    host.reply('run_ai_tool', () => Promise.reject('Validation: Completa los campos del producto'));
    renderAt('/commerce/product-faq-generator');
    await flush();
    type('Nombre del producto', 'Botella');
    fireEvent.click(screen.getByRole('button', { name: 'Generar' }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent(/^Completa los campos del producto$/);
    expect(screen.getByLabelText('Nombre del producto')).toBeInTheDocument();
  });
});

describe('chat', () => {
  it('sends the whole history with each message and keeps replies as text', async () => {
    let n = 0;
    host.reply('run_ai_tool', () => ({ text: ++n === 1 ? 'Hola.\n<i>Dime</i>' : 'Vale' }));
    renderAt('/ai/ai-chatbot');
    await flush();
    expect(screen.getByText('Escribe un mensaje para empezar la conversación.')).toBeInTheDocument();
    const field = screen.getByLabelText('Mensaje');
    expect(screen.getByRole('button', { name: 'Enviar' })).toBeDisabled();

    fireEvent.change(field, { target: { value: '  ¿Qué tal?  ' } });
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    await flush();
    expect(host.count('run_ai_tool')).toBe(0);
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    fireEvent.change(field, { target: { value: 'Otra' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enviar' }));
    await flush();

    expect(runArgs()).toEqual([
      { slug: 'ai-chatbot', options: { messages: [], text: '¿Qué tal?' } },
      {
        slug: 'ai-chatbot',
        options: { messages: [{ role: 'user', content: '¿Qué tal?' }, { role: 'assistant', content: 'Hola.\n<i>Dime</i>' }], text: 'Otra' },
      },
    ]);
    const bubbles = [...document.querySelectorAll('.ai-chat__bubble')];
    expect(bubbles.map((b) => b.className.replace('ai-chat__bubble ai-chat__bubble--', ''))).toEqual(['user', 'assistant', 'user', 'assistant']);
    expect(bubbles[1].querySelector('.ai-chat__who')).toHaveTextContent('Asistente');
    expect(bubbles[1].querySelector('.ai-chat__text')!.textContent).toBe('Hola.\n<i>Dime</i>');
    expect(document.querySelector('.ai-chat i')).toBeNull();
    expect(field).toHaveValue('');
  });

  it('a failed message goes back into the field and the history stays as it was', async () => {
    host.reply('run_ai_tool', () => Promise.reject('Validation: El texto supera el máximo permitido (30.000 caracteres)'));
    renderAt('/ai/ai-chatbot');
    await flush();
    const field = screen.getByLabelText('Mensaje');
    fireEvent.change(field, { target: { value: 'Muy largo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enviar' }));
    await flush();
    expect(field).toHaveValue('Muy largo');
    expect(screen.getByRole('alert')).toHaveTextContent('El texto supera el máximo permitido (30.000 caracteres)');
    expect(document.querySelectorAll('.ai-chat__bubble')).toHaveLength(0);
    expect(screen.getByText('Escribe un mensaje para empezar la conversación.')).toBeInTheDocument();
  });
});
