// The résumé as LibreOffice's HTML import lays it out: that import knows
// neither grid nor flex, custom properties, colour mixing nor gradients, so
// every column and band is a table cell, every colour is written out, and the
// styles are the simple ones it reads (fonts, colours, margins, borders).
import type { CvContent } from './cvModel';
import {
  allSections, cvHtmlDocument, cvInitials, escapeHtml, mainSections, renderCvContact, renderEducation, renderExperience, renderSkills, renderSummary, safePhotoUrl,
} from './render';

type Html = string;

const HEX = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

/** "#abc" as "#aabbcc", lower case; anything else as the fallback. */
export function fullHex(color: string, fallback = '#4f46e5'): string {
  const c = color.trim();
  if (!HEX.test(c)) return fallback;
  const digits = c.length === 4 ? [...c.slice(1)].map((d) => d + d).join('') : c.slice(1);
  return `#${digits.toLowerCase()}`;
}

/** `weight` of `a` mixed with the rest of `b`, as the preview's colour mixing does in sRGB. */
export function mixHex(a: string, b: string, weight: number): string {
  const channels = (c: string) => [1, 3, 5].map((i) => parseInt(fullHex(c).slice(i, i + 2), 16));
  const [x, y] = [channels(a), channels(b)];
  return `#${x.map((v, i) => Math.round(v * weight + y[i] * (1 - weight)).toString(16).padStart(2, '0')).join('')}`;
}

const WHITE = '#ffffff';
const SANS = 'Helvetica, Arial, sans-serif';
const SERIF = "Georgia, 'Times New Roman', serif";
const GENERIC = new Set(['serif', 'sans-serif', 'monospace']);

/** Whether the page's browser has a font family of its own (not by a substitute). */
export type HasFont = (family: string) => boolean;

/**
 * The families of `chain` the preview can draw with. The preview's browser
 * skips a family it lacks where the import takes the system's substitute
 * (Nimbus Sans for Helvetica) of other widths: both then reach the same
 * generic family, and the lines break alike.
 */
export function drawnFonts(chain: string, hasFont: HasFont): string {
  const families = chain.split(',').map((f) => f.trim());
  const kept = families.filter((f) => GENERIC.has(f) || hasFont(f.replace(/^['"]|['"]$/g, '')));
  return kept.length ? kept.join(', ') : chain;
}
// A4 at the 96 pixels per inch the import counts in (1123), less what it adds
// below a table: a column this high, its padding included, stays on one page.
const PAGE_HEIGHT_PX = 1098;

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const personal = (c: CvContent) => (c?.personal && typeof c.personal === 'object' ? (c.personal as unknown as Record<string, unknown>) : {});

function table(cells: Html, { pad = 0, width = '100%' } = {}): Html {
  return `<table width="${width}" cellpadding="${pad}" cellspacing="0" border="0"><tr>${cells}</tr></table>`;
}
function cell(html: Html, { bg = '', width = '', align = '', style = '', height = 0 } = {}): Html {
  const attrs = [
    width && `width="${width}"`, height && `height="${height}"`, bg && `bgcolor="${bg}"`, align && `align="${align}"`, 'valign="top"',
    style && `style="${style}"`,
  ].filter(Boolean).join(' ');
  // A cell that begins with a table loses its place in the row on import:
  // a paragraph of no height goes first.
  const inner = html.startsWith('<table') ? `${NOTHING}${html}` : html;
  return `<td ${attrs}>${inner}</td>`;
}
const NOTHING = '<p style="font-size:1pt;line-height:1pt;margin:0">&nbsp;</p>';
/** A full-width bar of colour `px` pixels high. */
function rule(color: string, px: number): Html {
  return table(`<td height="${px}" bgcolor="${color}" style="font-size:1pt;line-height:1pt"></td>`);
}
function band(html: Html, bg: string, pad: number, align = ''): Html {
  return table(cell(html, { bg, align }), { pad });
}
const block = (html: Html, pad: number, wide = pad) => band(inset(html, wide - pad), '', pad);

/**
 * The text `px` pixels further in from both sides: a cell's padding is one
 * figure for all four, where the preview's columns are wider inside than
 * above and below, and its lines break by that width.
 */
function inset(html: Html, px: number): Html {
  if (!px) return html;
  const sides = `margin-left:${points(px * 0.75)};margin-right:${points(px * 0.75)}`;
  return html.replace(/<(p|h1|h2|div class="rb-doc-skills")((?:\s[^>]*)?)>/g, (_, tag: string, attrs: string) => {
    const style = /style="([^"]*)"/.exec(attrs);
    return style ? `<${tag}${attrs.replace(style[0], `style="${style[1].replace(/;$/, '')};${sides}"`)}>` : `<${tag}${attrs} style="${sides}">`;
  });
}

function name(c: CvContent, style: string): Html {
  return `<h1 style="${style}">${escapeHtml(text(personal(c).fullName)) || 'Tu nombre'}</h1>`;
}
function role(c: CvContent, style = ''): Html {
  return `<p class="rb-doc-role"${style ? ` style="${style}"` : ''}>${escapeHtml(text(personal(c).jobTitle)) || 'Puesto objetivo'}</p>`;
}
function contact(c: CvContent, stacked: boolean, style = ''): Html {
  return `<p class="rb-doc-contact"${style ? ` style="${style}"` : ''}>${renderCvContact(c, stacked)}</p>`;
}

/** The photo as an image of fixed size, or the initials on a tinted square. */
function photo(c: CvContent, px: number, bg: string, ink: string): Html {
  const p = personal(c);
  if (p.showPhoto !== true && p.showPhoto !== 'true') return '';
  const url = safePhotoUrl(text(p.photoUrl));
  if (url) return `<p><img src="${escapeHtml(url)}" width="${px}" height="${px}" alt=""></p>`;
  const initials = escapeHtml(cvInitials(text(p.fullName)));
  const size = Math.round(px * 0.22);
  return `<table width="${px}" cellpadding="0" cellspacing="0" border="0"><tr><td height="${px}" bgcolor="${bg}" align="center" valign="middle"><p style="color:${ink};font-size:${size}pt;font-weight:bold;text-align:center;margin:0">${initials}</p></td></tr></table>`;
}

/** Section headings and skill chips on a coloured band read in white. */
function onBand(html: Html, border: string): Html {
  return html.replace(/<h2>/g, `<h2 style="color:${WHITE};border-bottom:1px solid ${border}">`);
}
// The chips' padding as blanks, since the import drops padding on inline text:
// three of the chip's own (10 px) inside, two of its size (6 px) between, and
// no break inside a chip, so that the chips wrap where the preview's do.
const CHIP_GAP = '<span class="rb-doc-skill-gap">&nbsp; </span>';
const chips = (html: Html) =>
  html.replace(/<div class="rb-doc-skills">([\s\S]*?)<\/div>/g, (_, row: string) =>
    `<div class="rb-doc-skills">${row
      .replace(/<span class="rb-doc-skill">([^<]*)<\/span>/g, (_m, label: string) => `<span class="rb-doc-skill">&nbsp;&nbsp;&nbsp;${label.replace(/ /g, '&nbsp;')}&nbsp;&nbsp;&nbsp;</span>`)
      .replace(/<\/span> <span/g, `</span>${CHIP_GAP}<span`)}</div>`);

interface Look {
  headings: string;
  headingBorder?: string;
  font?: string;
  page?: string;
  ink?: string;
  meta?: string;
  skill?: [string, string];
  headingCase?: boolean;
}

// The preview's lines are 1.5 times their font size. The import reads a
// unitless line height against the font's own spacing, and sets paragraphs
// apart by more than their margins: every line gets its height in points, and
// paragraphs are written as blocks, which keep the margins they are given.
const LINE = 1.5;
const points = (n: number) => `${Math.round(n * 100) / 100}pt`;

function fixedLineStyle(style: string): string {
  const size = /(?:^|;)\s*font-size:\s*([\d.]+)pt/.exec(style);
  if (!size) return style;
  const factor = /(?:^|;)\s*line-height:\s*([\d.]+)\s*(?:;|$)/.exec(style);
  if (/line-height:\s*[\d.]+[a-z%]/.test(style)) return style;
  const height = points(Number(size[1]) * (factor ? Number(factor[1]) : LINE));
  const rest = style.replace(/(?:^|;)\s*line-height:\s*[\d.]+\s*(?=;|$)/, '');
  return `${rest.replace(/;$/, '')};line-height:${height}`;
}

// The preview keeps 6 px below a paragraph and 16 px above a heading that
// doesn't open its column, and lets two neighbours' margins overlap; the
// import adds them up. Every paragraph and heading gets its margins in points,
// the space above less what its neighbour above already keeps.
const HEADING_ABOVE = 12;
const CLASS_MARGINS: Record<string, [number, number]> = {
  'rb-doc-item-title': [0, 0],
  'rb-doc-item-meta': [1.5, 4.5],
};

const inPoints = (v: string) => (v.endsWith('px') ? parseFloat(v) * 0.75 : parseFloat(v) || 0);

/** A block's margins above and below in points: its own style's, else its kind's. */
function blockMargins(tag: string, attrs: string): [number, number] {
  const cls = /class="([^"]*)"/.exec(attrs)?.[1] ?? '';
  const [top, bottom] = tag === 'h2' ? [HEADING_ABOVE, 6] : (CLASS_MARGINS[cls] ?? [0, 4.5]);
  const style = /style="([^"]*)"/.exec(attrs)?.[1] ?? '';
  const all = /(?:^|;)\s*margin:\s*([\d.]+(?:px|pt)?)\s*(?:;|$)/.exec(style)?.[1];
  const own = (side: string) => new RegExp(`(?:^|;)\\s*margin-${side}:\\s*([\\d.]+(?:px|pt)?)`).exec(style)?.[1];
  const t = own('top') ?? all;
  const b = own('bottom') ?? all;
  return [t === undefined ? top : inPoints(t), b === undefined ? bottom : inPoints(b)];
}

/** Paragraphs and headings as blocks with the preview's margins; titles as blocks the import gives no spacing of its own. */
function officeBlocks(html: Html): Html {
  return html
    .replace(/<(p|h2)((?:\s[^>]*)?)>/g, (_, tag: string, attrs: string, at: number) => {
      const before = html.slice(0, at);
      let [top, bottom] = blockMargins(tag, attrs);
      if (tag === 'h2' && (before === '' || /<td[^>]*>$/.test(before))) top = 0;
      const prev = /<\/(p|h2)>$/.test(before) ? [...before.matchAll(/<(p|h2)((?:\s[^>]*)?)>/g)].pop() : undefined;
      if (prev) top = Math.max(top, blockMargins(prev[1], prev[2])[1]) - blockMargins(prev[1], prev[2])[1];
      const style = (/style="([^"]*)"/.exec(attrs)?.[1] ?? '').split(';').filter((d) => d.trim() && !/^\s*margin(-top|-bottom)?\s*:/.test(d));
      const rest = attrs.replace(/\s*style="[^"]*"/, '');
      const cls = tag === 'h2' ? ' class="rb-doc-h2"' : '';
      return `<div${cls}${rest} style="${[...style, `margin-top:${points(top)}`, `margin-bottom:${points(bottom)}`].join(';')}">`;
    })
    .replace(/<\/(p|h2)>/g, '</div>')
    .replace(/<h1(?=[\s>])/g, '<div class="rb-doc-h1"')
    .replace(/<\/h1>/g, '</div>');
}

/** The body as the import lays it out like the preview: blocks for paragraphs and headings, fixed line heights. */
export function officeLines(html: Html): Html {
  return officeBlocks(html).replace(/ style="([^"]*)"/g, (_, style: string) => ` style="${fixedLineStyle(style)}"`);
}

function stylesheet(look: Look, sans: string): string {
  const font = look.font ?? sans;
  const [skillBg, skillInk] = look.skill ?? ['#eef2ff', '#4338ca'];
  return [
    '@page { size: 210mm 297mm; margin: 0mm; }',
    `body { font-family: ${font}; font-size: 10.5pt; color: ${look.ink ?? '#1e293b'}; line-height: ${points(10.5 * LINE)}; }`,
    `.rb-doc-h1 { font-family: ${font}; font-weight: bold; margin-top: 0; margin-bottom: 0; }`,
    `.rb-doc-h2 { font-family: ${font}; font-size: 9pt; font-weight: bold; color: ${look.headings};${look.headingCase === false ? '' : ' text-transform: uppercase; letter-spacing: 0.06em;'} margin-top: ${HEADING_ABOVE}pt; margin-bottom: 6pt; padding-bottom: 3pt; line-height: ${points(9 * LINE)}; border-bottom: 1px solid ${look.headingBorder ?? '#e2e8f0'}; }`,
    `.rb-doc-item-title { font-weight: bold; font-size: 10pt; line-height: ${points(10 * LINE)}; margin-top: 0; margin-bottom: 0; }`,
    `.rb-doc-item-meta { font-size: 8.5pt; line-height: ${points(8.5 * LINE)}; color: ${look.meta ?? '#64748b'}; margin-top: 2px; margin-bottom: 6px; }`,
    // A row of chips: the chip's line, its padding and the gap between rows.
    '.rb-doc-skills { line-height: 19.5pt; }',
    '.rb-doc-skill-gap { font-size: 8.5pt; }',
    `.rb-doc-skill { background-color: ${skillBg}; color: ${skillInk}; font-size: 8.5pt; font-weight: bold; }`,
    `.rb-doc-empty, .rb-doc-contact-placeholder { color: #94a3b8; font-style: italic; font-size: 9pt; line-height: ${points(9 * LINE)}; }`,
  ].join('\n');
}

/** Two columns that fill the page's height; `side` is the coloured one. */
function twoColumns(first: Html, second: Html, firstCell: Parameters<typeof cell>[1], secondCell: Parameters<typeof cell>[1], pad = 24): Html {
  return table(cell(first, { ...firstCell, height: PAGE_HEIGHT_PX - 2 * pad }) + cell(second, secondCell), { pad });
}

function layoutBody(c: CvContent, layout: string, a: string, serif: string): { body: Html; look: Look } {
  const white = `color:${WHITE}`;
  const all = () => chips(allSections(c));
  const sideHead = (h1Style: string, photoPx = 84) =>
    photo(c, photoPx, mixHex(WHITE, a, 0.25), WHITE) + name(c, h1Style) + role(c, `${white};font-size:9pt;margin-top:8px`) + contact(c, true, `${white};font-size:8pt;line-height:1.6;margin-top:14pt`);
  switch (layout) {
    case 'sidebar-right':
    case 'designer':
    case 'sidebar': {
      const wide = layout === 'designer' ? '30%' : '34%';
      const side = onBand(sideHead(`${white};font-size:${layout === 'designer' ? 14 : 17}pt;font-weight:bold`), mixHex(WHITE, a, 0.35));
      const sideCell = { bg: a, width: wide };
      const main = {};
      // The designer's main column is 32 pixels inside at the sides; the
      // others' side band is 72 mm, 2 pixels more than its 34 %.
      const text = inset(all(), layout === 'designer' ? 8 : 1);
      const body = layout === 'sidebar-right' ? twoColumns(text, side, main, sideCell) : twoColumns(side, text, sideCell, main);
      return { body, look: { headings: a } };
    }
    case 'magazine': {
      const main = name(c, `font-family:${serif};font-size:22pt;font-weight:bold;color:#0f172a;text-transform:uppercase;letter-spacing:0.04em`) + role(c) + chips(mainSections(c));
      const side = onBand(photo(c, 92, mixHex(WHITE, a, 0.25), WHITE) + '<h2>Contacto</h2>' + contact(c, true, white) + chips(renderSkills(c)), mixHex(WHITE, a, 0.35));
      return { body: twoColumns(main, side, { width: '65%' }, { bg: a }, 28), look: { headings: a } };
    }
    case 'heritage': {
      const left = photo(c, 150, mixHex(a, WHITE, 0.12), a) + chips(renderSkills(c)) + contact(c, true, 'font-size:8.5pt;margin-top:14px');
      const right = name(c, 'font-size:22pt;font-weight:bold;text-transform:uppercase;letter-spacing:0.06em;color:#0f172a') + role(c) + chips(mainSections(c));
      return {
        body: twoColumns(left, right, { bg: '#f8fafc', width: '42%', style: 'border-right:1px solid #e2e8f0' }, {}, 28),
        look: { headings: '#7f1d1d', headingBorder: '#d4d4d8', font: serif },
      };
    }
    case 'ribbon': {
      const teaser = escapeHtml(text(c.sections?.find((s) => s?.id === 'summary')?.content).trim().slice(0, 120));
      const hero = band(
        photo(c, 108, mixHex(WHITE, a, 0.25), WHITE) + name(c, `font-family:${serif};font-size:26pt;${white};text-align:center;margin-top:8pt`) +
          role(c, `${white};text-align:center`) + `<p style="${white};font-size:9pt;text-align:center;margin-top:8px">${teaser}</p>`,
        a, 34, 'center',
      );
      const line = `<p style="color:${a};font-size:8.5pt;text-align:center;margin-top:8pt">${renderCvContact(c, false)}</p>`;
      const left = renderExperience(c, false) + renderEducation(c);
      const right = chips(renderSkills(c)) + renderSummary(c);
      const body = block(table(cell(left || (right ? '' : '<p class="rb-doc-empty">Sin contenido</p>'), { width: '53%', style: 'padding-right:12pt' }) + cell(right)), 30);
      return { body: hero + line + body, look: { headings: a } };
    }
    case 'banner': {
      const ph = photo(c, 90, mixHex(a, WHITE, 0.12), a);
      const head = table(
        (ph ? cell(ph, { width: '1%' }) : '') + cell(name(c, `font-size:24pt;font-weight:bold;${white}`) + role(c, white)) +
          cell(contact(c, false, `${white};font-size:9pt;text-align:right`), { width: '34%' }),
        { pad: 14 },
      );
      return { body: band(head, a, 14) + block(all(), 30, 36), look: { headings: a } };
    }
    case 'euro': {
      const head = headRow(name(c, `font-size:26pt;font-weight:bold;color:${a}`) + role(c) + `<p style="font-size:9pt;margin-top:8px">${renderCvContact(c, false)}</p>`, photo(c, 100, mixHex(a, WHITE, 0.12), a));
      const rows = euroRows(all(), a);
      return { body: block(head, 30) + rule(a, 2) + block(rows, 24), look: { headings: a } };
    }
    case 'boxed': {
      const head = headRow(name(c, 'font-size:20pt;color:#0f172a') + role(c) + `<p>${renderCvContact(c, false)}</p>`, photo(c, 100, mixHex(a, WHITE, 0.12), a));
      const boxBorder = mixHex(a, '#cbd5e1', 0.45);
      const boxes = all()
        .split(/(?=<h2>)/)
        .filter((p) => p.length > 0)
        // The preview's boxes: 16 to 20 pixels inside, 14 between; the import
        // keeps a box's inner space at its top and bottom only around blocks.
        .map((p) => table(cell(NOTHING + p.replace(/<h2>/g, `<h2 style="color:${a};border-bottom:0;margin-top:0;font-size:10pt">`) + NOTHING, { style: `border:1px solid ${boxBorder}` }), { pad: 18 }) + '<p style="font-size:1pt;line-height:10.5pt;margin:0">&nbsp;</p>')
        .join('');
      const frame = table(cell(head, { style: `border:2px solid ${mixHex(a, '#cbd5e1', 0.5)}` }), { pad: 26 });
      return { body: block(frame + '<p style="font-size:8pt">&nbsp;</p>' + boxes, 26), look: { headings: a } };
    }
    case 'corporate':
      return {
        body: band(headRow(name(c, `font-size:22pt;${white}`) + role(c, `${white};margin-top:6px`) + contact(c, false, `${white};font-size:9pt;margin-top:8px`), photo(c, 100, mixHex(a, WHITE, 0.12), a)), a, 26) + block(all(), 28, 32),
        look: { headings: a },
      };
    case 'minimal':
      return {
        body: block(headRow(name(c, 'font-size:24pt;font-weight:normal;color:#0f172a') + role(c) + contact(c, false), photo(c, 100, mixHex(a, WHITE, 0.12), a)) + rule('#e2e8f0', 1) + all(), 40, 44),
        look: { headings: '#0f172a', headingCase: false },
      };
    case 'executive':
      return {
        body: rule(a, 8) + block(headRow(name(c, `font-size:28pt;color:${a}`) + role(c) + contact(c, false), photo(c, 100, mixHex(a, WHITE, 0.12), a)) + all(), 36, 40),
        look: { headings: a },
      };
    case 'creative': {
      const head = table(cell(headRow(name(c, `font-size:26pt;color:${a}`) + role(c) + contact(c, false), photo(c, 100, mixHex(a, WHITE, 0.12), a)), { style: `border-left:6px solid ${a}` }), { pad: 16 });
      return { body: block(head + all(), 28, 32), look: { headings: a, skill: ['#fce7f3', '#9d174d'] } };
    }
    case 'dark':
      return {
        body: block(headRow(name(c, `font-size:24pt;color:${a}`) + role(c) + contact(c, true), photo(c, 100, mixHex(a, '#0f172a', 0.2), a)) + all(), 36, 40),
        look: { headings: a, headingBorder: '#334155', page: '#0f172a', ink: '#f1f5f9', meta: '#94a3b8', skill: ['#1e293b', '#e2e8f0'] },
      };
    case 'ats':
      return {
        body: block(headRow(name(c, 'font-size:18pt;color:#0f172a') + `<p>${escapeHtml(text(personal(c).jobTitle)) || 'Puesto objetivo'}</p>` + contact(c, false), photo(c, 100, mixHex(a, WHITE, 0.12), a)) + rule('#cbd5e1', 1) + all(), 44, 48),
        look: { headings: '#334155' },
      };
    case 'tech': {
      const who = escapeHtml(text(personal(c).fullName)) || 'Tu nombre';
      const job = escapeHtml(text(personal(c).jobTitle)) || 'Puesto objetivo';
      const mono = "font-family:'DejaVu Sans Mono', monospace";
      const head = `<p style="${mono};${white};font-size:12pt;margin:0"><span style="color:${a}">&gt;</span> ${who}</p><p style="${mono};color:#cbd5e1;font-size:8pt;margin-top:4px">${job} — ${renderCvContact(c, false)}</p>`;
      return { body: band(head, '#0f172a', 16) + block(all(), 28, 32), look: { headings: a } };
    }
    case 'elegant':
      return {
        body:
          block(photo(c, 84, mixHex(a, WHITE, 0.12), a) + name(c, `font-size:26pt;font-weight:normal;color:${a};text-align:center`) + role(c, 'text-align:center') + contact(c, false, 'text-align:center'), 34) +
          rule(a, 2) + block(all(), 32, 44),
        look: { headings: a },
      };
    case 'timeline': {
      const dotted = chips(allSections(c, true)).replace(/<div class="rb-doc-timeline-entry"><p class="rb-doc-item-title">/g, `<div class="rb-doc-timeline-entry"><p class="rb-doc-item-title"><span style="color:${a}">●</span> `);
      const body = table(cell('', { width: '4%' }) + cell(dotted, { style: `border-left:3px solid ${a}` }), { pad: 16 });
      return {
        body: block(headRow(name(c, `font-size:22pt;color:${a}`) + role(c) + contact(c, false), photo(c, 100, mixHex(a, WHITE, 0.12), a)), 36) + body,
        look: { headings: a },
      };
    }
    case 'compact': {
      const ph = photo(c, 80, mixHex(a, WHITE, 0.12), a);
      const head = table(
        cell(name(c, `font-size:20pt;color:${a}`) + role(c)) + cell(contact(c, false, 'font-size:8pt;color:#64748b;text-align:right'), { width: '40%', align: 'right' }) + (ph ? cell(ph, { width: '1%', style: 'padding-left:12pt' }) : ''),
      );
      return { body: block(head, 28) + rule(a, 2) + block(all(), 28, 36), look: { headings: a } };
    }
    case 'split':
      return {
        body: band(headRow(name(c, `font-size:24pt;${white}`) + role(c, white) + contact(c, false, white), photo(c, 100, mixHex(a, WHITE, 0.12), a)), a, 28) + block(all(), 30, 36),
        look: { headings: a },
      };
    case 'academic':
      return {
        body: block(headRow(name(c, `font-size:20pt;color:${a}`) + role(c, 'font-style:italic;color:#475569') + contact(c, false), photo(c, 100, mixHex(a, WHITE, 0.12), a)) + rule('#cbd5e1', 1) + all(), 44, 48),
        look: { headings: a, font: serif },
      };
    case 'bold':
      // The preview's band is 32 and 24 pixels inside, its body 24 from the top.
      return {
        body:
          band(headRow(name(c, `font-size:32pt;font-weight:bold;line-height:1.05;${white}`) + role(c, white), photo(c, 100, mixHex(a, WHITE, 0.12), a)), a, 28) +
          band(`<p style="font-size:9pt;color:#64748b;margin:0">${renderCvContact(c, false)}</p>`, '#f8fafc', 10) + block(all(), 24, 40),
        look: { headings: a },
      };
    default:
      return layoutBody(c, 'sidebar', a, serif);
  }
}

/** A header's text beside its photo, the photo pushed to the right. */
function headRow(textPart: Html, photoPart: Html): Html {
  if (!photoPart) return textPart;
  return table(cell(textPart) + cell(photoPart, { width: '1%', align: 'right' }));
}

function euroRows(html: Html, accent: string): Html {
  const label = (t: string) => `<p style="font-size:7.5pt;font-weight:bold;text-transform:uppercase;letter-spacing:0.06em;color:${accent};margin-top:2px">${t}</p>`;
  const row = (l: string, content: Html) => table(cell(label(l), { width: '18%' }) + cell(`<div style="font-size:9.5pt">${content}</div>`), { pad: 6 }) + rule('#e2e8f0', 1);
  const pieces = html.split('<h2>').filter((p) => p.length > 0);
  if (!pieces.length) return row('Contenido', html);
  return pieces
    .map((piece) => {
      const end = piece.indexOf('</h2>');
      return end < 0 ? row('Sección', piece) : row(piece.slice(0, end), piece.slice(end + 5));
    })
    .join('');
}

/** The standalone document for the PDF export of one layout with its accent. */
export function buildCvOfficeHtml(content: CvContent, layout: string, accent: string, hasFont: HasFont = () => true): Html {
  const a = fullHex(accent);
  const { body, look } = layoutBody(content, layout, a, drawnFonts(SERIF, hasFont));
  const page = look.page ? ` bgcolor="${look.page}" text="${look.ink ?? '#1e293b'}"` : '';
  // A document can't end in a table: the import adds a paragraph of the body's
  // line height after it, enough to start a page of its own below a full one.
  return cvHtmlDocument(personal(content).fullName, `\n${stylesheet(look, drawnFonts(SANS, hasFont))}\n    `, `    ${officeLines(body + NOTHING)}`, page);
}
