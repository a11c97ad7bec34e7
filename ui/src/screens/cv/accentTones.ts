// Tints of the résumé accent, mixed here in sRGB because the page's engine
// has no colour mixing in its stylesheets. Each is a share of the accent
// over a fixed second colour.
const TONES: [name: string, share: number, over: string][] = [
  ['--rb-accent-soft', 0.12, '#ffffff'],
  ['--rb-accent-line', 0.35, '#e2e8f0'],
  ['--rb-accent-deep', 0.8, '#312e81'],
  ['--rb-accent-deep-slate', 0.8, '#1e293b'],
  ['--rb-accent-frame', 0.5, '#cbd5e1'],
  ['--rb-accent-box', 0.45, '#cbd5e1'],
  ['--rb-accent-halo', 0.25, '#ffffff'],
];

function channels(color: string): number[] | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color.trim());
  if (!m) return null;
  const h = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
}

/** `share` of colour `a` mixed into colour `b`, as #rrggbb; null when either is not a hex colour. */
export function mixColors(a: string, b: string, share: number): string | null {
  const x = channels(a);
  const y = channels(b);
  if (!x || !y) return null;
  return `#${x.map((v, i) => Math.round(v * share + y[i] * (1 - share)).toString(16).padStart(2, '0')).join('')}`;
}

/** The tints as custom property declarations ("; --name: #rrggbb" each), empty for a colour that isn't hex. */
export function accentToneDeclarations(accent: string): string {
  return TONES.map(([name, share, over]) => {
    const tone = mixColors(accent, over, share);
    return tone ? `; ${name}: ${tone}` : '';
  }).join('');
}
