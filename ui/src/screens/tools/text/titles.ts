import { numberOrNaN } from '../../../shared/numberInput';
import { shuffle } from '../../../shared/random';

export const TITLE_PATTERNS: readonly string[] = [
  '{topic}: guía práctica paso a paso',
  'Cómo mejorar en {topic} sin complicaciones',
  'Todo lo que debes saber sobre {topic}',
  '{topic} explicado de forma sencilla',
  'Secretos de {topic} que nadie te cuenta',
  'Domina {topic} con estos consejos',
  '{topic}: estrategias que realmente funcionan',
  'La guía definitiva de {topic}',
  '{topic} para principiantes en 2025',
  'Errores comunes en {topic} y cómo evitarlos',
  '{topic}: de cero a experto',
  'Ideas creativas sobre {topic}',
  'Checklist esencial de {topic}',
  '{topic} en 10 minutos',
  'Preguntas frecuentes sobre {topic}',
  'Tendencias actuales en {topic}',
  'Manual rápido de {topic}',
  '{topic}: mitos y verdades',
  'Plan de acción para {topic}',
  'Recursos imprescindibles de {topic}',
];

export const DEFAULT_TITLE_COUNT = 10;

/** The count field as typed in the interface language: empty, zero or not a number means 10. */
export function titleCount(field: string, language: string): number {
  const n = Math.trunc(numberOrNaN(field, language));
  return !n ? DEFAULT_TITLE_COUNT : n;
}

export function generateTitles(topic: string, count: number, mix: <T>(items: T[]) => T[] = shuffle): string[] {
  const n = Math.max(1, Math.min(count, TITLE_PATTERNS.length));
  const subject = topic.trim();
  return mix([...TITLE_PATTERNS])
    .slice(0, n)
    .map((p) => p.split('{topic}').join(subject));
}
