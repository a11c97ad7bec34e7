import { md5Bytes } from './md5';

export const HASH_ALGORITHMS = [
  ['md5', 'MD5'],
  ['sha1', 'SHA-1'],
  ['sha256', 'SHA-256'],
  ['sha384', 'SHA-384'],
  ['sha512', 'SHA-512'],
] as const;
export type HashAlgorithm = (typeof HASH_ALGORITHMS)[number][0];

const SUBTLE: Record<Exclude<HashAlgorithm, 'md5'>, string> = { sha1: 'SHA-1', sha256: 'SHA-256', sha384: 'SHA-384', sha512: 'SHA-512' };

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));
const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => HEX[b]).join('');

/**
 * The text's UTF-8 bytes. encodeInto writes into a buffer of the largest
 * possible size: in this web view it runs several times faster than encode.
 */
export function utf8Bytes(text: string): Uint8Array<ArrayBuffer> {
  const buffer = new Uint8Array(text.length * 3);
  const { written } = new TextEncoder().encodeInto(text, buffer);
  return buffer.subarray(0, written);
}

/** The lower-case hexadecimal digest of the text's UTF-8 bytes; an empty text gives "". */
export async function hashText(text: string, algorithm: HashAlgorithm): Promise<string> {
  if (text === '') return '';
  const bytes = utf8Bytes(text);
  if (algorithm === 'md5') return hex(md5Bytes(bytes));
  return hex(new Uint8Array(await crypto.subtle.digest(SUBTLE[algorithm], bytes)));
}
