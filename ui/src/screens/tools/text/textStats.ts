import { countWords } from './words';

export interface TextStats {
  words: number;
  characters: number;
  characters_no_spaces: number;
  sentences: number;
  paragraphs: number;
  reading_time_min: number;
}

const WORDS_PER_MINUTE = 200;

/** Counts of a text; lengths are in UTF-16 code units, as the field reports them. */
export function textStats(text: string): TextStats {
  const words = countWords(text);
  const trimmed = text.trim();
  const blank = trimmed === '';
  return {
    words,
    characters: text.length,
    characters_no_spaces: text.replace(/[ \n\t]/g, '').length,
    sentences: blank ? 0 : Math.max(1, (text.match(/[.!?…]+/g) ?? []).length),
    paragraphs: blank ? 0 : Math.max(1, trimmed.split(/\n\s*\n/).filter((p) => p.trim() !== '').length),
    reading_time_min: words === 0 ? 0 : Math.max(1, Math.round(words / WORDS_PER_MINUTE)),
  };
}

/** The word counter's result: one "label: value" line per figure. */
export function statsReport(stats: TextStats, label: (key: string) => string): string {
  return [
    `${label('text.stats.words')}: ${stats.words}`,
    `${label('text.stats.characters')}: ${stats.characters}`,
    `${label('text.stats.noSpaces')}: ${stats.characters_no_spaces}`,
    `${label('text.stats.sentences')}: ${stats.sentences}`,
    `${label('text.stats.paragraphs')}: ${stats.paragraphs}`,
    `${label('text.stats.reading')}: ${stats.reading_time_min} min`,
  ].join('\n');
}
