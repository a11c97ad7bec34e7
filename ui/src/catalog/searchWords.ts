import type { ToolDefinition } from './types';

/**
 * The everyday words a tool is also found by ("voz" for text to speech), from
 * the dictionary beside its name; none when the tool has no such entry.
 */
export function searchWords(tool: ToolDefinition, t: (key: string, options?: { defaultValue: string }) => string): string[] {
  const key = tool.nameKey.replace(/\.name$/, '.words');
  if (key === tool.nameKey) return [];
  const text = t(key, { defaultValue: '' });
  // A lookup that ignores the default answers the key itself.
  if (text === key) return [];
  return text
    .toLowerCase()
    .split(',')
    .map((w) => w.trim())
    .filter(Boolean);
}

/** Whether a lower-cased query is the start of one of the tool's everyday words, or of a word in them. */
export const matchesWords = (tool: ToolDefinition, q: string, t: Parameters<typeof searchWords>[1]) =>
  searchWords(tool, t).some((phrase) => phrase.startsWith(q) || phrase.split(/\s+/).some((w) => w.startsWith(q)));
