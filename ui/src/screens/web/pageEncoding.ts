// A page's bytes read as the host reads them, which is how a browser reads them: a byte order
// mark first, then the charset of the HTTP Content-Type, then a <meta> found by the prescan of
// the first 1024 bytes, else UTF-8. TextDecoder knows the Encoding Standard's labels.

/** The encoding's name for a label, or null for one TextDecoder doesn't know. */
export function encodingForLabel(label: string): string | null {
  try {
    return new TextDecoder(label.trim()).encoding;
  } catch {
    // An unknown label, or one of the "replacement" encoding, which TextDecoder refuses.
    return null;
  }
}

const isSpace = (b: number) => b === 0x09 || b === 0x0a || b === 0x0c || b === 0x0d || b === 0x20;
const isLetter = (b: number) => (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a);
const lower = (b: number) => (b >= 0x41 && b <= 0x5a ? b | 0x20 : b);
const text = (bytes: number[]) => String.fromCharCode(...bytes);

function startsWith(b: Uint8Array, pos: number, ascii: string, ignoreCase = false): boolean {
  if (pos + ascii.length > b.length) return false;
  for (let i = 0; i < ascii.length; i++) {
    const c = ignoreCase ? lower(b[pos + i]) : b[pos + i];
    if (c !== ascii.charCodeAt(i)) return false;
  }
  return true;
}

function indexOf(b: Uint8Array, ascii: string, from: number): number {
  for (let i = from; i + ascii.length <= b.length; i++) if (startsWith(b, i, ascii)) return i;
  return -1;
}

interface Cursor { pos: number }

/** The prescan's "get an attribute": null at a ">" or at the end of the bytes. */
function nextAttribute(b: Uint8Array, at: Cursor): { name: string; value: string } | null {
  const n = b.length;
  while (at.pos < n && (isSpace(b[at.pos]) || b[at.pos] === 0x2f)) at.pos++;
  if (at.pos >= n || b[at.pos] === 0x3e) return null;
  const name: number[] = [];
  const value: number[] = [];
  for (;; at.pos++) {
    if (at.pos >= n) return null;
    const c = b[at.pos];
    if (c === 0x3d && name.length > 0) {
      at.pos++;
      break;
    }
    if (isSpace(c)) {
      while (at.pos < n && isSpace(b[at.pos])) at.pos++;
      if (at.pos >= n) return null;
      if (b[at.pos] !== 0x3d) return { name: text(name), value: '' };
      at.pos++;
      break;
    }
    if (c === 0x2f || c === 0x3e) return { name: text(name), value: '' };
    name.push(lower(c));
  }
  while (at.pos < n && isSpace(b[at.pos])) at.pos++;
  if (at.pos >= n) return null;
  const quote = b[at.pos];
  if (quote === 0x22 || quote === 0x27) {
    for (at.pos++; at.pos < n; at.pos++) {
      if (b[at.pos] === quote) {
        at.pos++;
        return { name: text(name), value: text(value) };
      }
      value.push(lower(b[at.pos]));
    }
    return null;
  }
  if (quote === 0x3e) return { name: text(name), value: '' };
  for (; at.pos < n; at.pos++) {
    if (isSpace(b[at.pos]) || b[at.pos] === 0x3e) return { name: text(name), value: text(value) };
    value.push(lower(b[at.pos]));
  }
  return null;
}

/** The encoding a meta's content="…; charset=…" names, or null. */
function encodingInContent(content: string): string | null {
  let i = 0;
  for (;;) {
    const at = content.toLowerCase().indexOf('charset', i);
    if (at < 0) return null;
    i = at + 7;
    while (i < content.length && isSpace(content.charCodeAt(i))) i++;
    if (i >= content.length) return null;
    if (content[i] !== '=') continue;
    i++;
    while (i < content.length && isSpace(content.charCodeAt(i))) i++;
    if (i >= content.length) return null;
    if (content[i] === '"' || content[i] === "'") {
      const close = content.indexOf(content[i], i + 1);
      return close < 0 ? null : encodingForLabel(content.slice(i + 1, close));
    }
    let end = i;
    while (end < content.length && !isSpace(content.charCodeAt(end)) && content[end] !== ';') end++;
    return encodingForLabel(content.slice(i, end));
  }
}

function metaEncoding(b: Uint8Array, at: Cursor): string | null {
  const seen = new Set<string>();
  let gotPragma = false;
  let needPragma: boolean | null = null;
  let charset: string | null = null;
  for (let a = nextAttribute(b, at); a !== null; a = nextAttribute(b, at)) {
    if (seen.has(a.name)) continue;
    seen.add(a.name);
    if (a.name === 'http-equiv') {
      if (a.value === 'content-type') gotPragma = true;
    } else if (a.name === 'content') {
      const found: string | null = charset === null ? encodingInContent(a.value) : null;
      if (found !== null) {
        charset = found;
        needPragma = true;
      }
    } else if (a.name === 'charset') {
      charset = encodingForLabel(a.value);
      needPragma = false;
    }
  }
  if (needPragma === null || (needPragma && !gotPragma) || charset === null) return null;
  if (charset === 'utf-16be' || charset === 'utf-16le') return 'utf-8';
  if (charset === 'x-user-defined') return 'windows-1252';
  return charset;
}

/** The encoding the page's <meta> declares within its first 1024 bytes, or null. */
export function prescanMetaEncoding(bytes: Uint8Array): string | null {
  const b = bytes.subarray(0, 1024);
  const n = b.length;
  const at: Cursor = { pos: 0 };
  while (at.pos < n) {
    if (startsWith(b, at.pos, '<!--')) {
      const end = indexOf(b, '-->', at.pos + 2);
      if (end < 0) return null;
      at.pos = end + 3;
      continue;
    }
    if (startsWith(b, at.pos, '<meta', true) && at.pos + 5 < n && (isSpace(b[at.pos + 5]) || b[at.pos + 5] === 0x2f)) {
      at.pos += 6;
      const found = metaEncoding(b, at);
      if (found !== null) return found;
      continue;
    }
    const closing = b[at.pos + 1] === 0x2f;
    const letter = at.pos + (closing ? 2 : 1);
    if (b[at.pos] === 0x3c && letter < n && isLetter(b[letter])) {
      at.pos = letter;
      while (at.pos < n && !isSpace(b[at.pos]) && b[at.pos] !== 0x3e) at.pos++;
      while (nextAttribute(b, at) !== null) { /* skipped */ }
      at.pos++;
      continue;
    }
    if (b[at.pos] === 0x3c && (b[at.pos + 1] === 0x21 || b[at.pos + 1] === 0x2f || b[at.pos + 1] === 0x3f)) {
      const end = b.indexOf(0x3e, at.pos + 1);
      if (end < 0) return null;
      at.pos = end + 1;
      continue;
    }
    at.pos++;
  }
  return null;
}

/** The charset parameter of a Content-Type, quotes taken off; null without one. */
function charsetParameter(contentType: string): string | null {
  for (const param of contentType.split(';').slice(1)) {
    const eq = param.indexOf('=');
    if (eq < 0 || param.slice(0, eq).trim().toLowerCase() !== 'charset') continue;
    const value = param.slice(eq + 1).trim();
    return value.length >= 2 && value.startsWith('"') && value.endsWith('"') ? value.slice(1, -1) : value;
  }
  return null;
}

// windows-1252 from 0x80 to 0x9f (the rest is Latin-1). Written out, since some engines' decoders
// (Node's among them) read windows-1252 as Latin-1.
const WINDOWS_1252_C1 = '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f'
  + '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178';

function windows1252(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    const part = Array.from(bytes.subarray(i, i + 8192), (b) => (b >= 0x80 && b <= 0x9f ? WINDOWS_1252_C1[b - 0x80] : String.fromCharCode(b)));
    out += part.join('');
  }
  return out;
}

/** The page as text; bytes that don't decode become U+FFFD. */
export function decodePage(bytes: Uint8Array, contentType: string | null): string {
  let encoding: string | null = null;
  let body = bytes;
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    encoding = 'utf-8';
    body = bytes.subarray(3);
  } else if (bytes[0] === 0xfe && bytes[1] === 0xff) {
    encoding = 'utf-16be';
    body = bytes.subarray(2);
  } else if (bytes[0] === 0xff && bytes[1] === 0xfe) {
    encoding = 'utf-16le';
    body = bytes.subarray(2);
  }
  if (encoding === null && contentType) {
    const label = charsetParameter(contentType);
    if (label !== null) encoding = encodingForLabel(label);
  }
  encoding ??= prescanMetaEncoding(body) ?? 'utf-8';
  if (encoding === 'windows-1252') return windows1252(body);
  // The byte order mark is taken off above, so the decoder must not take another.
  return new TextDecoder(encoding, { ignoreBOM: true }).decode(body);
}
