import { wordMatcher } from './words';

export const CASE_MODES = ['upper', 'lower', 'title', 'sentence', 'capitalize'] as const;
export type CaseMode = (typeof CASE_MODES)[number];

// The default Unicode mappings throughout: toLocaleUpperCase would turn "i" into "İ" under a Turkish locale.
function capitalize(text: string): string {
  const m = /^([\s\S]?)([\s\S]*)$/u.exec(text)!;
  return m[1].toUpperCase() + m[2].toLowerCase();
}

function sentencePiece(piece: string): string {
  const m = /^(\s*)([\s\S]?)([\s\S]*)$/u.exec(piece)!;
  return m[1] + m[2].toUpperCase() + m[3].toLowerCase();
}

export function convertCase(text: string, mode: CaseMode): string {
  switch (mode) {
    case 'upper':
      return text.toUpperCase();
    case 'lower':
      return text.toLowerCase();
    case 'title':
      return text.toLowerCase().replace(wordMatcher(), (w) => w[0].toUpperCase() + w.slice(1));
    case 'sentence':
      // The capture keeps the cut runs (end marks and the white space after them) as they are.
      return text
        .split(/([.!?…]+\s*)/)
        .map((piece, i) => (i % 2 === 1 ? piece : sentencePiece(piece)))
        .join('');
    case 'capitalize':
      return capitalize(text);
  }
}
