import { randomUnit } from '../../../shared/random';
import { wordMatcher } from './words';

/** Lower-case Spanish words and what the paraphrase puts in their place. */
export const SYNONYMS: ReadonlyArray<readonly [string, string]> = [
  ['importante', 'relevante'], ['además', 'asimismo'], ['porque', 'debido a que'], ['pero', 'sin embargo'],
  ['muy', 'sumamente'], ['bueno', 'adecuado'], ['malo', 'deficiente'], ['grande', 'amplio'],
  ['pequeño', 'reducido'], ['nuevo', 'reciente'], ['usar', 'utilizar'], ['hacer', 'realizar'],
  ['decir', 'expresar'], ['cosa', 'elemento'], ['mucho', 'abundantemente'], ['poco', 'escasamente'],
  ['rápido', 'velozmente'], ['fácil', 'sencillo'], ['difícil', 'complejo'], ['mejor', 'superior'],
  ['peor', 'inferior'], ['también', 'igualmente'], ['ahora', 'actualmente'], ['siempre', 'constantemente'],
  ['nunca', 'jamás'], ['persona', 'individuo'], ['trabajo', 'labor'], ['empresa', 'organización'],
  ['problema', 'dificultad'], ['solución', 'respuesta'], ['ayuda', 'asistencia'], ['crear', 'generar'],
  ['cambiar', 'modificar'], ['mostrar', 'exhibir'], ['necesitar', 'requerir'], ['poder', 'ser capaz de'],
  ['querer', 'desear'], ['saber', 'conocer'], ['ver', 'observar'], ['dar', 'proporcionar'],
  ['tener', 'poseer'], ['pensar', 'reflexionar'], ['sentir', 'percibir'], ['hablar', 'comunicar'],
  ['escribir', 'redactar'], ['leer', 'interpretar'], ['aprender', 'adquirir conocimientos'], ['enseñar', 'instruir'],
  ['comprar', 'adquirir'], ['vender', 'comercializar'], ['dinero', 'recursos económicos'], ['tiempo', 'periodo'],
  ['día', 'jornada'], ['año', 'periodo anual'], ['mundo', 'planeta'], ['país', 'nación'],
  ['ciudad', 'localidad'], ['casa', 'vivienda'], ['familia', 'núcleo familiar'],
];

const LOOKUP = new Map(SYNONYMS);

/** Replaces each listed word with its synonym 55 % of the time; everything between words stays. */
export function paraphraseText(text: string, random: () => number = randomUnit): string {
  return text.replace(wordMatcher(), (word) => {
    const synonym = LOOKUP.get(word.toLowerCase());
    if (synonym === undefined || !(random() > 0.45)) return word;
    return /^\p{Lu}/u.test(word) ? synonym[0].toUpperCase() + synonym.slice(1) : synonym;
  });
}
