// The web tools that run in the page alone: minifying code, JSON ↔ CSV and the
// sitemap of a list of addresses. Each takes text and gives text; a thrown
// Error's message is what the page shows.

export type CodeKind = 'html' | 'css' | 'js';

/** Minifies by text rules only: strings, regular expressions and pre blocks are not recognised. */
export function minifyCode(code: string, kind: CodeKind): string {
  if (kind === 'html') {
    return code
      .replace(/<!--[\s\S]*?-->/g, '')
      .replace(/\s+/g, ' ')
      .replace(/>\s+</g, '><')
      .trim();
  }
  if (kind === 'css') {
    return code
      .replace(/\/\*[\s\S]*?\*\//g, '')
      .replace(/\s+/g, ' ')
      .replace(/\s*([{}:;,>+~])\s*/g, '$1')
      .trim();
  }
  // Line breaks stay: joining lines would break code that leaves out its semicolons.
  return code
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .split(/\r?\n/)
    .map((line) => line.replace(/(^|\s)\/\/.*$/, '$1').replace(/[^\S\n]+/g, ' ').trim())
    .filter((line) => line !== '')
    .join('\n');
}

/** The text of one CSV field. */
function fieldText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (Array.isArray(value)) return value.map((v) => fieldText(v)).join(',');
  return JSON.stringify(value);
}

function csvField(text: string): string {
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export const CSV_ERRORS = { empty: 'web.jsonEmpty', noFields: 'web.noFields' } as const;

/** JSON (one value or a list) to CSV; throws an Error whose message is a dictionary key, or the parser's message. */
export function jsonToCsv(text: string): string {
  const parsed: unknown = JSON.parse(text);
  const rows = Array.isArray(parsed) ? parsed : [parsed];
  if (rows.length === 0) throw new Error(CSV_ERRORS.empty);
  // Object.keys gives array-index keys first, ascending, then the others in order.
  const columns: string[] = [];
  const seen = new Set<string>();
  for (const row of rows) {
    if (row === null || typeof row !== 'object') continue;
    for (const key of Object.keys(row)) {
      if (!seen.has(key)) {
        seen.add(key);
        columns.push(key);
      }
    }
  }
  if (columns.length === 0) throw new Error(CSV_ERRORS.noFields);
  const lines = [columns.map(csvField).join(',')];
  for (const row of rows) {
    const record = row !== null && typeof row === 'object' ? (row as Record<string, unknown>) : {};
    lines.push(columns.map((c) => csvField(fieldText(record[c]))).join(','));
  }
  return lines.join('\n');
}

/** One CSV line into its fields; a doubled quote inside quotes is one quote. */
export function parseCsvLine(line: string): string[] {
  const fields: string[] = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const c = line[i];
    if (c === '"' && quoted && line[i + 1] === '"') {
      field += '"';
      i += 1;
    } else if (c === '"') {
      quoted = !quoted;
    } else if (c === ',' && !quoted) {
      fields.push(field);
      field = '';
    } else {
      field += c;
    }
  }
  fields.push(field);
  return fields;
}

/** CSV with a header line to a JSON list of objects of texts, indented by two spaces. */
export function csvToJson(text: string): string {
  const lines = text
    .trim()
    .split('\n')
    .map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l))
    .filter((l) => l !== '');
  if (lines.length === 0) return '[]';
  const keys = parseCsvLine(lines[0]);
  const records = lines.slice(1).map((line) => {
    const fields = parseCsvLine(line);
    const record: Record<string, string> = {};
    keys.forEach((key, i) => {
      record[key] = fields[i] ?? '';
    });
    return record;
  });
  return JSON.stringify(records, null, 2);
}

const xmlEscape = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** Today's date in UTC as YYYY-MM-DD. */
export function utcDate(now: Date): string {
  return now.toISOString().slice(0, 10);
}

/** The sitemap of the http(s) lines of a text; null when no line is an http(s) address. */
export function buildSitemapFromList(text: string, now: Date): string | null {
  const urls = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => /^https?:\/\//i.test(l));
  if (urls.length === 0) return null;
  const date = utcDate(now);
  const lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">'];
  const written = new Set<string>();
  for (const url of urls) {
    // XML can carry no control character but tab, line feed and carriage return.
    if (written.has(url) || /[\u0000-\u0008\u000b\u000c\u000e-\u001f]/.test(url)) continue;
    written.add(url);
    lines.push('  <url>', `    <loc>${xmlEscape(url)}</loc>`, `    <lastmod>${date}</lastmod>`, '  </url>');
  }
  lines.push('</urlset>');
  return lines.join('\n');
}
