import { describe, expect, it } from 'vitest';
import i18n from '../../i18n';
import { gateState } from './gateState';
import { mapAiError } from './mapAiError';

const KEY_MISSING = 'Conecta Lumanto IA antes de utilizar esta herramienta.';
const KEY_INVALID = 'No pudimos validar tu conexión con Groq. Revisa la clave en Configuración.';
const RATE = 'Groq ha limitado temporalmente las solicitudes. Espera unos minutos e inténtalo de nuevo.';
const OFFLINE = 'No hay conexión a internet.';
const FOLDER = 'Selecciona una carpeta válida.';
const GENERIC = 'Ha ocurrido un error. Inténtalo de nuevo.';
const INTERNAL = 'Ha ocurrido un error. Revisa Configuración o inténtalo de nuevo.';

describe('mapAiError', () => {
  it.each<[unknown, string]>([
    ['', GENERIC],
    ['   ', GENERIC],
    [null, GENERIC],
    // A validation hint is shown without its prefix, not hidden behind the generic text.
    ['Validation: Indica una URL.', 'Indica una URL.'],
    ['Validation: El texto supera el máximo permitido (30.000 caracteres)', 'El texto supera el máximo permitido (30.000 caracteres)'],
    ['validation:   Escribe un mensaje', 'Escribe un mensaje'],
    ['Bad request: Completa los campos del producto', 'Completa los campos del producto'],
    ['Validation: Internal error: Completa', INTERNAL],
    ['Validation: Clave Groq no configurada. Conéctala en Configuración → Inteligencia artificial.', KEY_MISSING],
    ['Groq error 401 Unauthorized: {"error":{"message":"Invalid API Key"}}', KEY_INVALID],
    ['Validation: Groq rechazó la clave (HTTP no exitoso)', KEY_INVALID],
    ['Groq error 429 Too Many Requests: slow down', RATE],
    ['Conexión Groq falló: HTTP 429', RATE],
    ['Groq red: network is unreachable', OFFLINE],
    // Numbers in a transport failure are ports and times, not statuses.
    ["Groq red: Failed to connect to 127.0.0.1 port 42913 after 0 ms: Couldn't connect to server", OFFLINE],
    ['Groq red: Operation timed out after 40125 milliseconds with 0 bytes received', OFFLINE],
    ['Conexión Groq falló: HTTP 4290', OFFLINE],
    ['AI_KEY_MISSING', KEY_MISSING],
    ['Validation: DIRECTORY_INVALID', FOLDER],
    ['Error: NETWORK_OFFLINE', OFFLINE],
    ['Validation: La ruta no es válida', FOLDER],
    ['Internal error: boom', INTERNAL],
    ['Validation: worker said Internal error', INTERNAL],
    ['thread panic in pool', INTERNAL],
    ['Database: sqlite3 database is locked', INTERNAL],
    ['Groq JSON: [json.exception.parse_error.101] unexpected end', INTERNAL],
    ['A step failed. Validation: nested', INTERNAL],
    ['Respuesta Groq vacía', 'Respuesta Groq vacía'],
    ['Validation: ', GENERIC],
    [new Error('Validation: Indica la URL objetivo.'), 'Indica la URL objetivo.'],
    [{ message: 'Groq error 503 Service Unavailable: down' }, 'Groq error 503 Service Unavailable: down'],
    // The service's answer may echo the request: its words are not the host's.
    ['Groq error 400 Bad Request: <pre>mi clave groq no configurada, offline, 429</pre>…', 'Groq error 400 Bad Request: <pre>mi clave groq no configurada, offline, 429</pre>…'],
    ['Groq error 413 Payload Too Large: la carpeta de la clave', 'Groq error 413 Payload Too Large: la carpeta de la clave'],
  ])('%j → %s', (error, shown) => {
    expect(mapAiError(error)).toBe(shown);
  });

  it('speaks the interface language when given its translator', async () => {
    await i18n.changeLanguage('en');
    try {
      expect(mapAiError('Groq error 429 Too Many Requests', i18n.t)).toBe('Groq has temporarily limited requests. Wait a few minutes and try again.');
      expect(mapAiError('Validation: Indica una URL.', i18n.t)).toBe('Indica una URL.');
    } finally {
      await i18n.changeLanguage('es');
    }
  });
});

describe('gate state', () => {
  it.each<[boolean, string | undefined, string | null, string]>([
    [true, 'ready', null, 'ready'],
    [true, undefined, null, 'loading'],
    [false, undefined, null, 'key-missing'],
    [false, 'no_internet', null, 'offline'],
    [true, 'api_key_invalid', null, 'key-invalid'],
    [true, 'api_key_missing', null, 'key-missing'],
    [false, 'ready', null, 'key-missing'],
    [true, 'something_new', null, 'loading'],
    // The page's last error overrides what the host answered.
    [true, 'ready', mapAiError('Groq error 401 Unauthorized: no'), 'key-invalid'],
    [true, 'ready', mapAiError('Groq error 429 Too Many Requests'), 'rate-limited'],
    [true, 'no_internet', mapAiError('Groq error 429 Too Many Requests'), 'rate-limited'],
    [true, 'ready', mapAiError('Groq red: offline'), 'offline'],
    [true, 'ready', mapAiError('Validation: Clave Groq no configurada.'), 'key-missing'],
    [true, 'ready', 'Sin internet en este momento', 'offline'],
    [true, 'ready', mapAiError('Validation: El texto supera el máximo permitido (30.000 caracteres)'), 'ready'],
    [true, 'api_key_invalid', mapAiError('Validation: Escribe un mensaje'), 'key-invalid'],
    [true, 'ready', mapAiError('Groq error 400 Bad Request: revisa la clave, sin internet, limitado'), 'ready'],
  ])('configured %s, availability %s, error %j → %s', (configured, availability, error, state) => {
    expect(gateState(configured, availability, error)).toBe(state);
  });
});
