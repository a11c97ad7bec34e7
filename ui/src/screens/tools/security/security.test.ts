// Node's own Web Crypto and hashes stand in for the web view's here.
import { createHash } from 'node:crypto';
import { create } from 'qrcode';
import { getImageWidth, getOptions, qrToImageData } from 'qrcode/lib/renderer/utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hashText, type HashAlgorithm } from './hash';
import { md5Bytes } from './md5';
import { generatePassword, passwordLength, scorePassword, type PasswordOptions } from './password';
import { decodeQrPixels, firstReadSize, qrOptions, qrSize, readSize } from './qr';
import { generateUuids, uuidCount } from './uuid';

afterEach(() => vi.restoreAllMocks());

const ALL: PasswordOptions = { length: '16', upper: true, lower: true, numbers: true, symbols: true, excludeAmbiguous: false };

describe('generatePassword', () => {
  it.each([
    ['2', 'es', 4],
    ['500', 'es', 128],
    ['', 'es', 16],
    ['0', 'es', 16],
    ['abc', 'es', 16],
    ['20.9', 'en', 20],
    ['20,9', 'es', 20],
    ['20.9', 'es', 16],
    ['1.000', 'es', 128],
    ['1,000', 'en', 128],
    ['-8', 'es', 4],
  ])('length field %j in %s gives %i characters', (field, language, n) => {
    expect(passwordLength(field, language)).toBe(n);
    const made = generatePassword({ ...ALL, length: field }, language);
    expect('password' in made && made.password.length).toBe(n);
  });

  it('holds one of each chosen set and only their characters, never with Math.random', () => {
    const spy = vi.spyOn(Math, 'random');
    for (let i = 0; i < 200; i++) {
      const made = generatePassword({ ...ALL, length: '4' }, 'es');
      if (!('password' in made)) throw new Error('no password');
      const p = made.password;
      expect(p).toMatch(/[A-Z]/);
      expect(p).toMatch(/[a-z]/);
      expect(p).toMatch(/[0-9]/);
      expect(p).toMatch(/[!@#$%&*+\-=?]/);
      expect(p).toMatch(/^[A-Za-z0-9!@#$%&*+\-=?]{4}$/);
    }
    expect(spy).not.toHaveBeenCalled();
  });

  it('leaves out 0, 1, I, O, i, l and o when asked, and fails without a set', () => {
    const seen = new Set<string>();
    for (let i = 0; i < 100; i++) {
      const made = generatePassword({ ...ALL, length: '128', excludeAmbiguous: true }, 'es');
      if (!('password' in made)) throw new Error('no password');
      for (const c of made.password) seen.add(c);
    }
    for (const c of '01IOilo') expect(seen.has(c)).toBe(false);
    expect(seen.size).toBe(24 + 23 + 8 + 11);
    expect(generatePassword({ ...ALL, upper: false, lower: false, numbers: false, symbols: false }, 'es')).toEqual({ error: 'selectCharset' });
    const digits = generatePassword({ ...ALL, upper: false, lower: false, symbols: false, length: '64' }, 'es');
    expect('password' in digits && digits.password).toMatch(/^[0-9]{64}$/);
  });
});

describe('scorePassword', () => {
  it.each([
    ['', 0, 'empty', []],
    // 15 + 15 + 10 + 10 + 10 + 15 + 10 − 25 = 60
    ['xPassword1!Z', 2, 'fair', ['avoidCommon']],
    ['aaa', 0, 'veryWeak', ['minLength', 'addUpper', 'addNumbers', 'addSymbols', 'avoidRepeat']],
    ['abcdefgh', 0, 'veryWeak', ['addUpper', 'addNumbers', 'addSymbols', 'avoidCommon']],
    ['Kp7#vR2!mQ9x', 4, 'veryStrong', ['good']],
    ['Kp7#vR2!', 3, 'strong', ['good']],
    ['CONTRASEÑA-2024', 2, 'fair', ['addLower', 'avoidCommon']],
    // Distinct characters by code point, lengths in UTF-16 units: 4 emoji are 8 units, 4 distinct < 4.8.
    ['😀😁😂🤣', 1, 'weak', ['addLower', 'addUpper', 'addNumbers']],
  ])('%j scores %i (%s)', (p, score, label, tips) => {
    expect(scorePassword(p)).toEqual({ score, label, tips });
  });
});

describe('hashText', () => {
  it.each([
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789', 'd174ab98d277d9f5a5611c2c9f419d9f'],
    ['12345678901234567890123456789012345678901234567890123456789012345678901234567890', '57edf4a22be3c955ac49da2e2107b67a'],
  ])('MD5 of %j (RFC 1321)', (text, digest) => {
    expect(Buffer.from(md5Bytes(new TextEncoder().encode(text))).toString('hex')).toBe(digest);
  });

  it('MD5 agrees with a reference at every tail length and over many blocks', () => {
    const bytes = new Uint8Array(300_000).map((_, i) => (i * 7 + 3) & 255);
    for (const n of [...Array.from({ length: 200 }, (_, i) => i), 1000, 65_536, 300_000]) {
      const part = bytes.subarray(0, n);
      expect(Buffer.from(md5Bytes(part)).toString('hex'), `length ${n}`).toBe(createHash('md5').update(part).digest('hex'));
    }
    // A view into a larger buffer reads its own bytes only.
    expect(Buffer.from(md5Bytes(bytes.subarray(5, 70))).toString('hex')).toBe(createHash('md5').update(bytes.subarray(5, 70)).digest('hex'));
  });

  const FIPS_448 = 'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq';
  it.each<[HashAlgorithm, string, string]>([
    ['sha1', 'abc', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
    ['sha1', FIPS_448, '84983e441c3bd26ebaae4aa1f95129e5e54670f1'],
    ['sha256', 'abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['sha256', FIPS_448, '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
    ['sha384', 'abc', 'cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7'],
    ['sha512', 'abc', 'ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f'],
    ['md5', 'abc', '900150983cd24fb0d6963f7d28e17f72'],
  ])('%s of %j (FIPS 180-4 and RFC 1321 examples)', async (algorithm, text, digest) => {
    expect(await hashText(text, algorithm)).toBe(digest);
  });

  it('hashes the UTF-8 bytes and gives nothing for an empty text', async () => {
    for (const [algorithm, node] of [['md5', 'md5'], ['sha1', 'sha1'], ['sha256', 'sha256'], ['sha384', 'sha384'], ['sha512', 'sha512']] as const)
      expect(await hashText('Año ñandú 😀', algorithm)).toBe(createHash(node).update('Año ñandú 😀', 'utf8').digest('hex'));
    expect(await hashText('', 'sha256')).toBe('');
  });
});

describe('UUIDs', () => {
  it.each([
    ['0', 'es', 1],
    ['', 'es', 1],
    ['50', 'es', 20],
    ['5', 'es', 5],
    ['7.8', 'en', 7],
    ['7,8', 'es', 7],
    ['7,8', 'en', 1],
  ])('count field %j in %s gives %i', (field, language, n) => {
    expect(uuidCount(field, language)).toBe(n);
  });

  it('are distinct lower-case version 4 texts', () => {
    const ids = generateUuids(20);
    expect(new Set(ids).size).toBe(20);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

/** The RGBA pixels the page's canvas gets for a text, painted by the encoder's own renderer. */
function qrPixels(text: string, size: number) {
  const qr = create(text, { errorCorrectionLevel: 'M' });
  const opts = getOptions(qrOptions(size));
  const width = getImageWidth(qr.modules.size, opts);
  const data = new Uint8ClampedArray(width * width * 4);
  qrToImageData(data, qr, opts);
  return { qr, data, width };
}

describe('QR codes', () => {
  it.each([
    ['', 'es', 256],
    ['0', 'es', 256],
    ['10', 'es', 64],
    ['4000', 'es', 1024],
    ['320', 'es', 320],
    ['1.000', 'es', 1000],
    ['1,000', 'en', 1000],
    ['1.000', 'en', 64],
  ])('size field %j in %s gives %i px', (field, language, n) => {
    expect(qrSize(field, language)).toBe(n);
  });

  it.each(['https://lumanto.app', 'Año ñandú — 😀', 'x'.repeat(500)])('%j goes round: encoder to pixels to decoder', (text) => {
    const { qr, data, width } = qrPixels(text, 512);
    expect(qr.errorCorrectionLevel.bit).toBe(0); // M
    expect(width).toBe(512);
    // A quiet zone of two modules: the first module rows and columns are white.
    const module = 512 / (qr.modules.size + 4);
    const at = (x: number, y: number) => data[(Math.floor(y) * width + Math.floor(x)) * 4];
    expect(at(2 * module - 1, 2 * module - 1)).toBe(255);
    expect(at(2 * module + 1, 2 * module + 1)).toBe(0); // the finder pattern's corner
    expect(decodeQrPixels(data, width, width)).toBe(text);
  });

  it('reads an inverted code too, and answers null without one', () => {
    const { data, width } = qrPixels('invertido', 256);
    for (let i = 0; i < data.length; i += 4) data[i] = data[i + 1] = data[i + 2] = 255 - data[i];
    expect(decodeQrPixels(data, width, width)).toBe('invertido');
    expect(decodeQrPixels(new Uint8ClampedArray(64 * 64 * 4).fill(255), 64, 64)).toBeNull();
  });

  it('draws a huge image scaled down to a bounded canvas', () => {
    expect(readSize(1024, 768)).toEqual({ width: 1024, height: 768 });
    const big = readSize(40_000, 20_000);
    expect(big.width * big.height).toBeLessThanOrEqual(4096 * 4096);
    expect(big.width / big.height).toBeCloseTo(2, 2);
  });

  it.each([
    [1024, 768, 512, 384],
    [300, 2000, 77, 512],
    [400, 300, 400, 300],
  ])('first looks for the code in a copy of %ix%i at %ix%i', (w, h, fw, fh) => {
    expect(firstReadSize(w, h)).toEqual({ width: fw, height: fh });
  });
});
