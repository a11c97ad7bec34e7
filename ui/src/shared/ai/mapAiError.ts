import { errorText } from '../../bridge/bridge';
import es from '../../i18n/es.json';
import { stripKindPrefix } from '../../shared/hostMessage';

/** Keys of the fixed messages under aiTools.errors. */
export type AiErrorKey = 'keyMissing' | 'keyInvalid' | 'rateLimited' | 'offline' | 'directory' | 'generic' | 'internal';

/** What an error becomes: one of the fixed messages, or the host's own text without its prefix. */
export type AiErrorMessage = { key: AiErrorKey } | { text: string };

const EXACT: Readonly<Record<string, AiErrorKey>> = {
  AI_KEY_MISSING: 'keyMissing',
  DIRECTORY_INVALID: 'directory',
  NETWORK_OFFLINE: 'offline',
};

const PATTERNS: readonly [RegExp, AiErrorKey][] = [
  // "Groq red: " marks the service's transport failures (no connection,
  // time-out); their ports and times ("port 42913", "after 4012 ms") are no
  // status codes.
  [/groq red:/i, 'offline'],
  [/clave\s*groq|api.?key.?missing|groq.*no configurad/i, 'keyMissing'],
  [/api.?key.?invalid|rechaz|unauthorized|\b401\b/i, 'keyInvalid'],
  [/rate.?limit|\b429\b|too many requests/i, 'rateLimited'],
  [/no.?internet|offline|conexión|network|dns/i, 'offline'],
  [/directory|carpeta|folder|ruta/i, 'directory'],
];

const VALIDATION = /^validation:\s*/i;

// Traces of a host failure that mean nothing to the user. A leading
// "Validation:" is not one of them: it marks a hint meant to be shown.
const TECHNICAL = /validation:|internal error|traceback|panic|sqlite|nlohmann|json\.exception/i;

// "Groq error <status>: " comes before the service's own answer, which may
// echo anything the request held (a document with the word "clave").
const SERVICE_ANSWER = /^(.*?groq error [^:]*):/is;

/** The part of an error text that is the host's own: the text before a service's answer. */
export function textBeforeBody(text: string): string {
  const m = SERVICE_ANSWER.exec(text);
  return m ? m[1] : text;
}

function messageOf(error: unknown): string {
  if (error && typeof error === 'object' && 'message' in error && typeof (error as { message: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return errorText(error ?? '');
}

/** Turns a host error into a message the user can act on. */
export function classifyAiError(error: unknown): AiErrorMessage {
  const whole = messageOf(error).trim();
  if (!whole) return { key: 'generic' };
  const stripped = stripKindPrefix(whole);
  const exact = EXACT[stripped] ?? EXACT[whole];
  if (exact) return { key: exact };
  const ownStripped = textBeforeBody(stripped);
  const own = textBeforeBody(whole);
  for (const [pattern, key] of PATTERNS) {
    if (pattern.test(ownStripped) || pattern.test(own)) return { key };
  }
  const rest = whole.replace(VALIDATION, '');
  if (TECHNICAL.test(rest)) return { key: 'internal' };
  return stripped ? { text: stripped } : { key: 'generic' };
}

/** Whether the AI service refused the stored key (a 401 and the like). */
export function isKeyRefusal(error: unknown): boolean {
  const m = classifyAiError(error);
  return 'key' in m && m.key === 'keyInvalid';
}

type Translate = (key: string) => string;

/** The message of a host error in the interface's language (Spanish by default). */
export function mapAiError(error: unknown, t: Translate = spanish): string {
  const m = classifyAiError(error);
  return 'key' in m ? t(`aiTools.errors.${m.key}`) : m.text;
}

const ES_ERRORS = (es as { aiTools: { errors: Record<string, string> } }).aiTools.errors;
function spanish(key: string): string {
  return ES_ERRORS[key.replace('aiTools.errors.', '')] ?? key;
}
