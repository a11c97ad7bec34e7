// Which font families this browser has, as the preview draws with them.
const SAMPLE = 'Product Manager — análisis de datos 0123';
const found = new Map<string, boolean>();

/**
 * Whether the browser draws `family` with a font of that family: a sample in
 * the family, falling back to a generic one, measures otherwise than in the
 * generic one alone for some fallback. Without a canvas, every family counts.
 */
export function browserHasFont(family: string): boolean {
  const known = found.get(family);
  if (known !== undefined) return known;
  const ctx = document.createElement('canvas').getContext('2d');
  if (!ctx) return true;
  const width = (font: string) => {
    ctx.font = `40px ${font}`;
    return ctx.measureText(SAMPLE).width;
  };
  const has = ['monospace', 'serif', 'sans-serif'].some((g) => width(`"${family}", ${g}`) !== width(g));
  found.set(family, has);
  return has;
}
