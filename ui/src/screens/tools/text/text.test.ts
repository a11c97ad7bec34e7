import { describe, expect, it } from 'vitest';
import { convertCase, type CaseMode } from './convertCase';
import { checkGrammar } from './grammar';
import { paraphraseText, SYNONYMS } from './paraphrase';
import { statsReport, textStats } from './textStats';
import { generateTitles, titleCount, TITLE_PATTERNS } from './titles';
import { countWords } from './words';

describe('words', () => {
  it.each([
    ['año año nuevo', 3],
    ['está_bien, ÑANDÚ 42', 3],
    ['naïve café', 3], // ï is not one of the word letters: "na", "ve", "café"
    ['—¿?¡!', 0],
  ])('%j has %i words', (text, n) => {
    expect(countWords(text)).toBe(n);
  });
});

describe('textStats', () => {
  const words300 = Array.from({ length: 300 }, () => 'palabra').join(' ');
  it.each([
    ['', { words: 0, characters: 0, characters_no_spaces: 0, sentences: 0, paragraphs: 0, reading_time_min: 0 }],
    ['   \n\t', { words: 0, characters: 5, characters_no_spaces: 0, sentences: 0, paragraphs: 0, reading_time_min: 0 }],
    ['hola', { words: 1, characters: 4, characters_no_spaces: 4, sentences: 1, paragraphs: 1, reading_time_min: 1 }],
    // A carriage return still counts; an emoji is two code units; "..." and "?!" are one run each.
    ['Sí... ¿de verdad?!\r\n\n  \nOtro 😀 párrafo', { words: 5, characters: 39, characters_no_spaces: 30, sentences: 2, paragraphs: 2, reading_time_min: 1 }],
    [words300, { words: 300, characters: 2399, characters_no_spaces: 2100, sentences: 1, paragraphs: 1, reading_time_min: 2 }],
  ])('of %j', (text, stats) => {
    expect(textStats(text)).toEqual(stats);
  });

  it('reads as six labelled lines', () => {
    const labels: Record<string, string> = {
      'text.stats.words': 'Palabras', 'text.stats.characters': 'Caracteres', 'text.stats.noSpaces': 'Sin espacios',
      'text.stats.sentences': 'Oraciones', 'text.stats.paragraphs': 'Párrafos', 'text.stats.reading': 'Lectura',
    };
    expect(statsReport(textStats('Hola mundo.'), (k) => labels[k])).toBe(
      'Palabras: 2\nCaracteres: 11\nSin espacios: 10\nOraciones: 1\nPárrafos: 1\nLectura: 1 min',
    );
  });
});

describe('convertCase', () => {
  it.each<[CaseMode, string, string]>([
    ['upper', 'árbol ñu ß', 'ÁRBOL ÑU SS'],
    ['lower', 'ÁRBOL Ñu', 'árbol ñu'],
    ['title', 'árbol ÉXITO', 'Árbol Éxito'],
    ['title', 'el año_nuevo de-mayo', 'El Año_nuevo De-Mayo'],
    ['sentence', 'hola. ¿qué tal? bien', 'Hola. ¿qué tal? Bien'],
    ['sentence', '  uno… DOS!!  tres', '  Uno… Dos!!  Tres'],
    ['capitalize', 'hOLA MUNDO. ADIÓS', 'Hola mundo. adiós'],
    ['capitalize', '', ''],
  ])('%s of %j', (mode, text, expected) => {
    expect(convertCase(text, mode)).toBe(expected);
  });
});

describe('checkGrammar', () => {
  it('finds a double space and fixes it', () => {
    expect(checkGrammar('Hola  mundo')).toEqual({
      issues: [{ message: 'Espacios dobles o múltiples', offset: 4, length: 2, replacements: [' '] }],
      corrected: 'Hola mundo',
      label: 'revisión básica local',
    });
  });

  it.each([
    ['el el perro', [['Palabra repetida: «el»', 0, 5, ['el']]], 'el perro'],
    ['año año nuevo', [['Palabra repetida: «año»', 0, 7, ['año']]], 'año nuevo'],
    ['Casa casa', [['Palabra repetida: «Casa»', 0, 9, ['Casa']]], 'Casa'],
    // Three in a row: one pair, then the third stands alone.
    ['el el el', [['Palabra repetida: «el»', 0, 5, ['el']]], 'el el'],
    // Part of a longer word is no repetition.
    ['el elefante', [], undefined],
    ['mal mala', [], undefined],
  ] as const)('repeated words in %j', (text, issues, corrected) => {
    const r = checkGrammar(text);
    expect(r.issues.map((i) => [i.message, i.offset, i.length, i.replacements])).toEqual(issues);
    expect(r.corrected).toBe(corrected);
  });

  it.each([
    ['Esto es un texto sin punto', ['Falta puntuación final (revisión básica local)', 21, 5, ['punto.']], 'Esto es un texto sin punto.'],
    ['Una lista de cosas como esta:', null, undefined],
    ['Veinte caracteres ok', null, undefined], // exactly 20
    ['Termina con comillas "así"', null, undefined],
    ['  punto y punto al final y punto  ', ['Falta puntuación final (revisión básica local)', 27, 5, ['punto.']], ' punto y punto al final y punto.'],
  ] as const)('final mark of %j', (text, issue, corrected) => {
    const r = checkGrammar(text);
    const found = r.issues.find((i) => i.message.startsWith('Falta'));
    expect(found ? [found.message, found.offset, found.length, found.replacements] : null).toEqual(issue);
    expect(r.corrected).toBe(corrected);
  });

  it('names long sentences by their word count at their position', () => {
    const long = Array.from({ length: 41 }, (_, i) => `p${i}`).join(' ');
    const text = `Corta. ${long}. Otra corta.`;
    const r = checkGrammar(text);
    expect(r.issues).toEqual([
      { message: 'Oración muy larga (41 palabras). Considera dividirla.', offset: 7, length: 80, replacements: [] },
    ]);
    expect(r.corrected).toBe(text);
  });

  it('keeps a clean text as it is and lists at most 50 issues, in the order of the checks', () => {
    expect(checkGrammar('Todo bien.')).toEqual({ issues: [], label: 'revisión básica local' });
    const r = checkGrammar(`${'a  '.repeat(60)}b b`);
    expect(r.issues).toHaveLength(50);
    expect(new Set(r.issues.map((i) => i.message))).toEqual(new Set(['Espacios dobles o múltiples']));
    expect(checkGrammar('x  y y').issues.map((i) => i.message)).toEqual(['Espacios dobles o múltiples', 'Palabra repetida: «y»']);
  });
});

describe('paraphraseText', () => {
  it('replaces a listed word only when the draw is above 0.45, keeping its capital', () => {
    expect(paraphraseText('Importante: es muy bueno.', () => 0.46)).toBe('Relevante: es sumamente adecuado.');
    expect(paraphraseText('Importante: es muy bueno.', () => 0.45)).toBe('Importante: es muy bueno.');
    expect(paraphraseText('DINERO y Año', () => 0.9)).toBe('Recursos económicos y Periodo anual');
  });

  it('holds the 59 pairs, in lower case', () => {
    expect(SYNONYMS).toHaveLength(59);
    for (const [word] of SYNONYMS) expect(word).toBe(word.toLowerCase());
    for (let i = 0; i < 20; i++) expect(['Importante', 'Relevante']).toContain(paraphraseText('Importante'));
  });
});

describe('generateTitles', () => {
  it.each([
    ['', 'es', 10],
    ['0', 'es', 10],
    ['abc', 'es', 10],
    ['25', 'es', 25],
    ['3', 'es', 3],
    ['2,9', 'es', 2],
    ['2.9', 'en', 2],
    ['2,9', 'en', 10],
  ])('count field %j in %s reads %i', (field, language, n) => {
    expect(titleCount(field, language)).toBe(n);
  });

  it('takes 1 to 20 shuffled patterns with the trimmed topic', () => {
    const identity = <T,>(x: T[]) => x;
    expect(generateTitles('  cocina ', 2, identity)).toEqual(['cocina: guía práctica paso a paso', 'Cómo mejorar en cocina sin complicaciones']);
    expect(generateTitles('x', 25)).toHaveLength(20);
    expect(generateTitles('x', -3)).toHaveLength(1);
    const all = generateTitles('x', 20);
    expect(new Set(all)).toEqual(new Set(TITLE_PATTERNS.map((p) => p.replaceAll('{topic}', 'x'))));
  });
});
