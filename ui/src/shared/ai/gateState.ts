import { textBeforeBody } from './mapAiError';

export type GateState = 'loading' | 'key-missing' | 'key-invalid' | 'offline' | 'rate-limited' | 'ready';

/** The gate's state from the key status and the availability answer (undefined when a call failed). */
export function stateFromAnswers(configured: boolean, availability: string | undefined): GateState {
  if (availability === 'no_internet') return 'offline';
  if (availability === 'api_key_invalid') return 'key-invalid';
  if (availability === 'api_key_missing' || !configured) return 'key-missing';
  if (availability === 'ready') return 'ready';
  return 'loading';
}

/** The state a page's error message (Spanish, as mapAiError gives it) forces, if any. */
export function overrideFromError(message: string | null | undefined): GateState | null {
  if (!message) return null;
  const m = textBeforeBody(message).toLowerCase();
  if (m.includes('validar') || m.includes('revisa la clave')) return 'key-invalid';
  if (m.includes('internet') || m.includes('conexión')) return 'offline';
  if (m.includes('clave') || m.includes('configura lumanto ia') || m.includes('conecta lumanto ia')) return 'key-missing';
  if (m.includes('limitado')) return 'rate-limited';
  return null;
}

export function gateState(configured: boolean, availability: string | undefined, runtimeError?: string | null): GateState {
  return overrideFromError(runtimeError) ?? stateFromAnswers(configured, availability);
}
