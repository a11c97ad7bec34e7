import { errorText } from '../bridge/bridge';

// The kind marks the host puts before a text meant for the user.
const KIND_PREFIXES = [/^validation:\s*/i, /^internal error:\s*/i, /^bad request:\s*/i, /^error:\s*/i];

/** The text without its leading kind marks ("Validation: …" reads "…"), trimmed. */
export function stripKindPrefix(text: string): string {
  let s = text.trim();
  for (const p of KIND_PREFIXES) s = s.replace(p, '');
  return s.trim();
}

/** A host error as the user reads it. */
export function hostMessage(error: unknown): string {
  return stripKindPrefix(errorText(error ?? ''));
}
