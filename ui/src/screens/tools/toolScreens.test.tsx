import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../i18n';
import { renderAt } from '../../../tests/render';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';

let host: FakeHost;
const flush = () => act(async () => {});
const TESSERACT = [{ id: 'tesseract', status: 'installed', display_name: 'Tesseract OCR', can_install: true }];

beforeEach(() => {
  host = installHost(new FakeHost('main'))!;
  host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
  host.reply('updater_get_status', { status: 'up_to_date' }).reply('list_components', TESSERACT);
});
afterEach(() => {
  installHost(undefined);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const alertText = () => screen.queryByRole('alert')?.textContent ?? '';

describe('text tools', () => {
  it('the grammar check lists its issues and shows the corrected text', async () => {
    renderAt('/text/grammar-checker');
    await screen.findByLabelText('Texto');
    click('Procesar');
    expect(alertText()).toBe('Escribe o pega un texto.');
    type('Texto', 'Hola  mundo y y adiós amigo');
    click('Procesar');
    expect(alertText()).toBe('');
    expect(screen.getByText('Tipo de revisión: revisión básica local')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '3 avisos' })).toBeInTheDocument();
    const items = screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(items).toEqual(['Espacios dobles o múltiples →  ', 'Palabra repetida: «y» → y', 'Falta puntuación final (revisión básica local) → amigo.']);
    expect(screen.getByLabelText('Resultado')).toHaveValue('Hola mundo y adiós amigo.');
  });

  it('the word counter shows live chips and six lines', async () => {
    renderAt('/text/word-counter');
    await screen.findByLabelText('Texto');
    expect(document.querySelector('.text-tool__chips')).toBeNull();
    type('Texto', 'Dos palabras.');
    expect([...document.querySelectorAll('.text-tool__chips .chip')].map((c) => c.textContent)).toEqual(['Palabras: 2', 'Caracteres: 13', 'Oraciones: 1', 'Lectura: 1 min']);
    click('Procesar');
    expect(screen.getByLabelText('Resultado')).toHaveValue('Palabras: 2\nCaracteres: 13\nSin espacios: 12\nOraciones: 1\nPárrafos: 1\nLectura: 1 min');
  });

  it('ocr-to-text asks for an image, then the host with both languages', async () => {
    host.reply('select_image_files', [{ path: '/home/ana/foto.png', name: 'foto.png', size_bytes: 10 }]);
    host.reply('ocr_image_to_text', 'Texto reconocido');
    renderAt('/text/ocr-to-text');
    await screen.findByText('Requiere Tesseract OCR (Ajustes → Componentes).');
    await flush();
    click('Procesar');
    await flush();
    expect(alertText()).toBe('Selecciona una imagen.');
    click('Elegir imagen');
    await waitFor(() => expect(screen.getByLabelText('Imagen')).toHaveValue('foto.png'));
    click('Procesar');
    await waitFor(() => expect(screen.getByLabelText('Resultado')).toHaveValue('Texto reconocido'));
    expect(host.calls.filter((c) => c.cmd === 'ocr_image_to_text').map((c) => c.args)).toEqual([{ request: { path: '/home/ana/foto.png', lang: 'spa+eng' } }]);
  });

  it('ocr-to-text without Tesseract opens the install dialog once and checks again after an engine failure', async () => {
    host.reply('list_components', [{ id: 'tesseract', status: 'not_installed', display_name: 'Tesseract OCR', can_install: true }]);
    renderAt('/text/ocr-to-text');
    await screen.findByRole('dialog');
    expect(screen.getByRole('button', { name: 'Procesar' })).toBeDisabled();

    host.reply('list_components', TESSERACT);
    host.reply('select_image_files', [{ path: '/tmp/a.png', name: 'a.png', size_bytes: 1 }]);
    host.reply('ocr_image_to_text', () => Promise.reject('Tesseract falló al procesar la imagen. Comprueba el componente OCR en Ajustes.'));
    host.emit('lumanto://component-status', { component_id: 'tesseract', status: 'installed' });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Procesar' })).toBeEnabled());
    click('Elegir imagen');
    await waitFor(() => expect(screen.getByLabelText('Imagen')).toHaveValue('a.png'));
    const before = host.count('list_components');
    click('Procesar');
    await waitFor(() => expect(alertText()).toContain('Tesseract falló al procesar la imagen.'));
    // Once before the run and once after the failure that names the engine.
    expect(host.count('list_components')).toBe(before + 2);
  });
});

describe('security tools', () => {
  it('rates a masked password on every keystroke', async () => {
    renderAt('/security/password-strength');
    const field = await screen.findByLabelText('Contraseña');
    expect(field).toHaveAttribute('type', 'password');
    expect(field).toHaveAttribute('autocomplete', 'off');
    expect(field).toHaveAttribute('spellcheck', 'false');
    expect(screen.getByText('Sin evaluar')).toBeInTheDocument();
    type('Contraseña', 'aaa');
    expect(screen.getByText('Muy débil')).toBeInTheDocument();
    expect(screen.getByText('Puntuación 0/4')).toBeInTheDocument();
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Usa al menos 8 caracteres.', 'Añade mayúsculas.', 'Añade números.', 'Añade símbolos (!@#$…).', 'Evita caracteres repetidos seguidos.',
    ]);
    type('Contraseña', 'Kp7#vR2!mQ9x');
    expect(screen.getByText('Muy fuerte')).toBeInTheDocument();
    expect(document.querySelector('.security-strength-bar--4')).not.toBeNull();
    click('Mostrar');
    expect(field).toHaveAttribute('type', 'text');
    click('Ocultar');
    expect(field).toHaveAttribute('type', 'password');
  });

  it('the generator makes a password at once and shows the error without a set', async () => {
    const writes: string[] = [];
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: (t: string) => (writes.push(t), Promise.resolve()) } });
    renderAt('/security/password-generator');
    const result = await screen.findByText(/^.{16}$/, { selector: 'pre' });
    const first = result.textContent!;
    vi.useFakeTimers();
    click('Copiar');
    await act(async () => {});
    expect(writes).toEqual([first]);
    expect(screen.getByRole('button', { name: 'Copiado' })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(1500));
    expect(screen.getByRole('button', { name: 'Copiar' })).toBeInTheDocument();
    vi.useRealTimers();

    for (const set of ['Mayúsculas', 'Minúsculas', 'Números', 'Símbolos']) fireEvent.click(screen.getByLabelText(set));
    // Changing an option does not make a new one.
    expect(screen.getByText(first)).toBeInTheDocument();
    click('Generar');
    expect(alertText()).toBe('Selecciona al menos un tipo de carácter.');
    expect(document.querySelector('.security-result')).toBeNull();
  });

  it('the hash waits for the button and hashes nothing for an empty text', async () => {
    renderAt('/security/hash-generator');
    type(await screen.findByLabelText('Texto').then(() => 'Texto'), 'abc');
    expect(document.querySelector('.security-result')).toBeNull();
    fireEvent.change(screen.getByLabelText('Algoritmo'), { target: { value: 'md5' } });
    click('Calcular hash');
    expect(await screen.findByText('900150983cd24fb0d6963f7d28e17f72')).toBeInTheDocument();
    type('Texto', '');
    click('Calcular hash');
    await flush();
    expect(document.querySelector('.security-result')).toBeNull();
  });

  it('a shown hash follows a switch of the algorithm instead of staying under the new name', async () => {
    renderAt('/security/hash-generator');
    await screen.findByLabelText('Texto');
    type('Texto', 'abc');
    fireEvent.change(screen.getByLabelText('Algoritmo'), { target: { value: 'md5' } });
    click('Calcular hash');
    expect(await screen.findByText('900150983cd24fb0d6963f7d28e17f72')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Algoritmo'), { target: { value: 'sha1' } });
    expect(await screen.findByText('a9993e364706816aba3e25717850c26c9cd0d89d')).toBeInTheDocument();
    expect(screen.queryByText('900150983cd24fb0d6963f7d28e17f72')).toBeNull();
  });

  it('the QR reader refuses a file that is not an image', async () => {
    renderAt('/security/qr-reader');
    await screen.findByText('Selecciona una imagen con QR');
    const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
    expect(input).toHaveAttribute('accept', 'image/*');
    fireEvent.change(input, { target: { files: [new File(['hola'], 'nota.txt', { type: 'text/plain' })] } });
    await waitFor(() => expect(alertText()).toBe('Sube un archivo de imagen (JPG, PNG…).'));
    expect(screen.getByText('nota.txt')).toBeInTheDocument();
  });

  it('a copied result replaced by a new one is not shown as copied', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: () => Promise.resolve() } });
    renderAt('/security/uuid-generator');
    await screen.findByLabelText('Cantidad');
    click('Copiar');
    await flush();
    expect(screen.getByRole('button', { name: 'Copiado' })).toBeInTheDocument();
    click('Generar');
    expect(screen.getByRole('button', { name: 'Copiar' })).toBeInTheDocument();
  });

  it('five UUIDs at once, and the count clamped', async () => {
    renderAt('/security/uuid-generator');
    await screen.findByLabelText('Cantidad');
    const shown = () => document.querySelector('.security-result pre')!.textContent!.split('\n');
    expect(shown()).toHaveLength(5);
    for (const id of shown()) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4/);
    type('Cantidad', '50');
    click('Generar');
    expect(shown()).toHaveLength(20);
  });
});

describe('converters and calculators', () => {
  const resultText = () => document.querySelector('.micro-result pre')?.textContent ?? null;

  it('the loan defaults give the monthly payment, total and interest', async () => {
    renderAt('/micro/loan-calculator');
    await screen.findByLabelText('Capital');
    expect(resultText()).toBeNull();
    click('Calcular');
    expect(resultText()).toBe('Cuota mensual: 202,76 · Total: 12.165,84 · Intereses: 2165,84');
    expect([...document.querySelectorAll('.micro-stat__value')].map((e) => e.textContent)).toEqual(['202,76', '12.165,84', '2165,84']);
  });

  it('the unit converter swaps and sets a category’s own pair', async () => {
    renderAt('/micro/unit-converter');
    await screen.findByLabelText('Categoría');
    click('Calcular');
    expect(resultText()).toBe('0,621371 mi');
    click('Intercambiar');
    click('Calcular');
    expect(resultText()).toBe('1,609344 km');
    fireEvent.change(screen.getByLabelText('Categoría'), { target: { value: 'data' } });
    expect([screen.getByLabelText('Desde'), screen.getByLabelText('Hasta')].map((s) => (s as HTMLSelectElement).value)).toEqual(['MB', 'GB']);
    type('Valor', '');
    click('Calcular');
    expect(resultText()).toBeNull();
  });

  it('the currency converter asks the service once and shows the rate line; a failure clears it', async () => {
    let answer: (r: Response) => void = () => {};
    const fetcher = vi.fn(() => new Promise<Response>((r) => (answer = r)));
    vi.stubGlobal('fetch', fetcher);
    renderAt('/micro/currency-converter');
    await screen.findByLabelText('Importe');
    click('Calcular');
    expect(screen.getByRole('button', { name: 'Cargando…' })).toBeDisabled();
    await act(async () => answer(new Response(JSON.stringify({ amount: 100, base: 'EUR', date: '2024-06-10', rates: { USD: 108.25 } }), { status: 200 })));
    expect(resultText()).toBe('108,25 USD');
    expect(screen.getByText('Tipo: 1,0825 (2024-06-10)')).toBeInTheDocument();
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(String((fetcher.mock.calls[0] as unknown[])[0])).toBe('https://api.frankfurter.dev/v1/latest?from=EUR&to=USD&amount=100');

    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))));
    click('Calcular');
    await waitFor(() => expect(alertText()).toBe('No se pudieron obtener tipos de cambio. Comprueba tu conexión.'));
    expect(resultText()).toBeNull();
    expect(screen.queryByText(/^Tipo:/)).toBeNull();
  });

  it('the age calculator shows its figures, and a birth after the reference fails', async () => {
    renderAt('/micro/age-calculator');
    await screen.findByLabelText('Fecha de nacimiento');
    type('Fecha de nacimiento', '2023-01-15');
    type('Fecha de referencia', '2023-03-10');
    click('Calcular');
    expect(resultText()).toBe('0 años, 1 meses, 23 días (54 días en total)');
    expect(screen.getByText('Nació un domingo')).toBeInTheDocument();
    expect(screen.getByText('Próximo cumpleaños en 311 día(s) (2024-01-15)')).toBeInTheDocument();
    type('Fecha de nacimiento', '2024-01-01');
    click('Calcular');
    expect(alertText()).toBe('La fecha de nacimiento no puede ser posterior a la de referencia.');
    expect(resultText()).toBeNull();
  });

  it('formats for en-US once the language is English', async () => {
    await act(async () => {
      await i18n.changeLanguage('en');
    });
    try {
      renderAt('/micro/loan-calculator');
      await screen.findByLabelText('Principal');
      click('Calculate');
      expect(resultText()).toBe('Monthly payment: 202.76 · Total: 12,165.84 · Interest: 2,165.84');
    } finally {
      await act(async () => {
        await i18n.changeLanguage('es');
      });
    }
  });

  it('random numbers from 1 to 3 without repeats fail, with repeats give five', async () => {
    renderAt('/micro/random-number-generator');
    await screen.findByLabelText('Mínimo');
    type('Máximo', '3');
    click('Calcular');
    expect(alertText()).toBe('No hay suficientes números únicos en ese rango.');
    fireEvent.click(screen.getByLabelText('Solo números únicos'));
    click('Calcular');
    expect(alertText()).toBe('');
    expect(resultText()).toMatch(/^[1-3](, [1-3]){4}$/);
  });

  describe('number fields read by the interface language, whatever the system’s', () => {
    const inLanguage = async (language: string, body: () => Promise<void>) => {
      await act(async () => {
        await i18n.changeLanguage(language);
      });
      try {
        await body();
      } finally {
        await act(async () => {
          await i18n.changeLanguage('es');
        });
      }
    };
    const ES_VALUE = '«Valor» no es un número válido. Escribe los decimales con coma, como 3,5.';
    const EN_VALUE = '“Value” is not a valid number. Write decimals with a point, as in 3.5.';

    it.each([
      ['es', '42,195', '26,218757 mi', ''],
      ['es', '1.500', '932,056788 mi', ''],
      ['es', '-0,5', '-0,310686 mi', ''],
      ['es', '3.5', null, ES_VALUE],
      ['es', '1,234.5', null, ES_VALUE],
      ['es', '4 2', null, ES_VALUE],
      ['en', '42,195', '26,218.757456 mi', ''],
      ['en', '42.195', '26.218757 mi', ''],
      ['en', '.5', '0.310686 mi', ''],
      ['en', '1.234,5', null, EN_VALUE],
      ['en', '3,5', null, EN_VALUE],
      ['en', '1e3', null, EN_VALUE],
    ])('unit converter, %s: %s km', async (language, typed, shown, error) => {
      await inLanguage(language, async () => {
        renderAt('/micro/unit-converter');
        const label = language === 'en' ? 'Value' : 'Valor';
        await screen.findByLabelText(label);
        type(label, typed);
        click(language === 'en' ? 'Calculate' : 'Calcular');
        expect([resultText(), alertText()]).toEqual([shown, error]);
      });
    });

    it.each([
      ['es', '10.000', '3,5', 'Cuota mensual: 181,92 · Total: 10.915,05 · Intereses: 915,05', ''],
      ['es', '10000', '3.5', null, '«Interés anual (%)» no es un número válido. Escribe los decimales con coma, como 3,5.'],
      ['en', '10,000', '3.5', 'Monthly payment: 181.92 · Total: 10,915.05 · Interest: 915.05', ''],
      ['en', '10000', '3,5', null, '“Annual interest (%)” is not a valid number. Write decimals with a point, as in 3.5.'],
      ['en', '10.000,5', '3.5', null, '“Principal” is not a valid number. Write decimals with a point, as in 3.5.'],
    ])('loan, %s: %s at %s %% over 5 years', async (language, principal, rate, shown, error) => {
      await inLanguage(language, async () => {
        renderAt('/micro/loan-calculator');
        const [capital, interest] = language === 'en' ? ['Principal', 'Annual interest (%)'] : ['Capital', 'Interés anual (%)'];
        await screen.findByLabelText(capital);
        type(capital, principal);
        type(interest, rate);
        click(language === 'en' ? 'Calculate' : 'Calcular');
        expect([resultText(), alertText()]).toEqual([shown, error]);
        const marked = [capital, interest].filter((l) => screen.getByLabelText(l).getAttribute('aria-invalid') === 'true');
        expect(marked).toEqual(error ? [error.includes('Principal') ? capital : interest] : []);
      });
    });

    // The whole-number fields of other tools: what each one made or sent shows
    // the number it read. An unreadable entry keeps each field's own default.
    const pngWidth = (dataUrl: string) => new DataView(Uint8Array.from(atob(dataUrl.split(',')[1]), (c) => c.charCodeAt(0)).buffer).getUint32(16);
    const sentOptions = (cmd: string) => host.calls.find((c) => c.cmd === cmd)!.args.request as { options: Record<string, unknown> };
    const WHOLE: Record<string, { path: string; field: [string, string]; run: [string, string]; prepare?: (en: boolean) => void; read: () => Promise<number> }> = {
      'password length': {
        path: '/security/password-generator',
        field: ['Longitud', 'Length'],
        run: ['Generar', 'Generate'],
        read: async () => document.querySelector('.security-result pre')!.textContent!.length,
      },
      'UUID count': {
        path: '/security/uuid-generator',
        field: ['Cantidad', 'Count'],
        run: ['Generar', 'Generate'],
        read: async () => document.querySelector('.security-result pre')!.textContent!.split('\n').length,
      },
      'QR size': {
        path: '/security/qr-generator',
        field: ['Tamaño (px)', 'Size (px)'],
        run: ['Generar QR', 'Generate QR'],
        read: async () => {
          const image = await waitFor(() => {
            const img = document.querySelector<HTMLImageElement>('.security-qr-preview img');
            expect(img).not.toBeNull();
            return img!;
          });
          return pngWidth(image.src);
        },
      },
      'title count': {
        path: '/text/title-generator',
        field: ['Cantidad de títulos', 'Number of titles'],
        run: ['Procesar', 'Process'],
        prepare: (en) => type(en ? 'Topic' : 'Tema', 'Python'),
        read: async () => document.querySelectorAll('.text-tool__titles li').length,
      },
      'prompt count': {
        path: '/ai/prompt-generator',
        field: ['Cantidad de prompts', 'Number of prompts'],
        run: ['Generar', 'Generate'],
        prepare: (en) => type(en ? 'Topic or goal' : 'Tema u objetivo', 'SaaS'),
        read: async () => {
          await waitFor(() => expect(host.count('run_ai_tool')).toBe(1));
          return sentOptions('run_ai_tool').options.count as number;
        },
      },
      'crawl page count': {
        path: '/web/sitemap-generator',
        field: ['Máximo de páginas', 'Maximum pages'],
        run: ['Analizar', 'Analyse'],
        prepare: (en) => type(en ? 'Seed URL' : 'URL semilla', 'https://s.example'),
        read: async () => {
          await waitFor(() => expect(host.count('run_web_tool')).toBe(1));
          return sentOptions('run_web_tool').options.max_pages as number;
        },
      },
    };

    it.each([
      ['es', 'password length', '1.000', 128, false],
      ['en', 'password length', '1,000', 128, false],
      ['es', 'password length', '20,9', 20, false],
      ['en', 'password length', '20,9', 16, true],
      ['es', 'UUID count', '7,8', 7, false],
      ['en', 'UUID count', '7.8', 7, false],
      ['en', 'UUID count', '7,8', 1, true],
      ['es', 'QR size', '1.000', 1000, false],
      ['en', 'QR size', '1,000', 1000, false],
      ['en', 'QR size', '1.000', 64, false],
      ['es', 'title count', '2,9', 2, false],
      ['en', 'title count', '2.9', 2, false],
      ['en', 'title count', '2,9', 10, true],
      ['es', 'prompt count', '7,6', 8, false],
      ['en', 'prompt count', '7.6', 8, false],
      ['en', 'prompt count', '7,6', 5, true],
      ['es', 'crawl page count', '7,5', 7, false],
      ['en', 'crawl page count', '7.5', 7, false],
      ['es', 'crawl page count', '7.5', 30, true],
    ] as const)('%s: the %s field reads %j as %i', async (language, name, typed, read, unreadable) => {
      const tool = WHOLE[name];
      const en = language === 'en';
      host.reply('get_groq_status', { configured: true, masked_key: null, last_validated_at: null, last_ok: null }).reply('get_ai_availability', 'ready');
      host.reply('run_ai_tool', { text: 'ok' }).reply('run_web_tool', { text: 'ok' });
      await inLanguage(language, async () => {
        renderAt(tool.path);
        const label = tool.field[en ? 1 : 0];
        if (name === 'crawl page count') fireEvent.change(await screen.findByLabelText(en ? 'Mode' : 'Modo'), { target: { value: 'crawl' } });
        await screen.findByLabelText(label);
        tool.prepare?.(en);
        type(label, typed);
        expect(screen.getByLabelText(label).getAttribute('aria-invalid')).toBe(unreadable ? 'true' : null);
        click(tool.run[en ? 1 : 0]);
        expect(await tool.read()).toBe(read);
      });
    });
  });

  it('a currency the service publishes no rate for says so, not that the connection failed', async () => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response(JSON.stringify({ message: 'not found' }), { status: 404 }))));
    renderAt('/micro/currency-converter');
    await screen.findByLabelText('Importe');
    fireEvent.change(screen.getByLabelText('Hasta'), { target: { value: 'ARS' } });
    click('Calcular');
    await waitFor(() => expect(alertText()).toBe('El servicio de tipos de cambio no publica tipo para ARS: elige otra moneda.'));
    expect(resultText()).toBeNull();
  });

  it('the category of a BMI goes by its shown figure, and an overflow reads "—"', async () => {
    renderAt('/micro/bmi-calculator');
    await screen.findByLabelText('Peso (kg)');
    type('Peso (kg)', '64');
    type('Altura (cm)', '160');
    click('Calcular');
    expect(resultText()).toBe('25 — Sobrepeso');
    type('Peso (kg)', '1' + '0'.repeat(308));
    type('Altura (cm)', '0,0001');
    click('Calcular');
    expect(resultText()).toBe('— — Obesidad');
  });

  it('an unknown slug goes back to its hub', async () => {
    renderAt('/micro/no-such-tool');
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent(/^\/micro$/));
  });
});
