import type { AiToolRequest } from '../../bridge/commands';
import { numberOrNaN } from '../../shared/numberInput';

/** One input of an AI form tool. Select values are the ones the host's phrase tables know. */
export type AiField =
  | { kind: 'text'; key: string; labelKey: string; placeholderKey: string }
  | { kind: 'line'; key: string; labelKey: string; placeholderKey: string }
  | { kind: 'select'; key: string; labelKey: string; choices: readonly [value: string, labelKey: string][] }
  | { kind: 'count'; key: string; labelKey: string };

export interface AiFormSpec {
  fields: readonly AiField[];
  initial: Readonly<Record<string, string>>;
  /** The field that must not be blank, and the message when it is. */
  required: [key: string, messageKey: string];
}

/** The choices of a select, labelled from aiTools.<ns>.<value> (or the key keyOf gives). */
export const choices = (ns: string, values: string[], keyOf: (v: string) => string = (v) => v) =>
  values.map((v) => [v, `aiTools.${ns}.${keyOf(v)}`] as [string, string]);

/** What an AI tool's definition hands its screen: a form, or the chat. */
export type AiToolInputs = { form: AiFormSpec } | { chat: true };

export const COUNT_MIN = 3;
export const COUNT_MAX = 12;
const COUNT_DEFAULT = 5;

/** The prompt count as the host reads it: a whole number within 3..12; an empty or unreadable entry is 5. */
export function promptCount(entry: string, language: string): number {
  const n = numberOrNaN(entry, language);
  if (!Number.isFinite(n)) return COUNT_DEFAULT;
  return Math.min(COUNT_MAX, Math.max(COUNT_MIN, Math.round(n)));
}


/** Whether a typed count is a number outside 3..12 (sent as is, it would be quietly clamped). */
export function countOutOfRange(entry: string, language: string): boolean {
  const n = numberOrNaN(entry, language);
  return Number.isFinite(n) && (Math.round(n) < COUNT_MIN || Math.round(n) > COUNT_MAX);
}

/** The request of a form tool, or the message key of the check that failed. Texts go as typed. */
export function buildAiRequest(slug: string, spec: AiFormSpec, values: Readonly<Record<string, string>>, language: string): { request: AiToolRequest } | { check: string } {
  const [required, message] = spec.required;
  if ((values[required] ?? '').trim() === '') return { check: message };
  if (spec.fields.some((f) => f.kind === 'count' && countOutOfRange(values[f.key] ?? '', language))) return { check: 'aiTools.countRange' };
  const options: Record<string, unknown> = {};
  for (const f of spec.fields) options[f.key] = f.kind === 'count' ? promptCount(values[f.key] ?? '', language) : (values[f.key] ?? '');
  return { request: { slug, options } };
}
