// MD5 (RFC 1321). The web view's digest interface has no MD5, so the page
// computes it: 64-byte blocks read as little-endian words, the 64 steps
// written out so that the engine keeps everything in 32-bit registers.

const rotl = (v: number, s: number) => (v << s) | (v >>> (32 - s));
const ff = (a: number, b: number, c: number, d: number, x: number, s: number, k: number) => (b + rotl((a + ((b & c) | (~b & d)) + x + k) | 0, s)) | 0;
const gg = (a: number, b: number, c: number, d: number, x: number, s: number, k: number) => (b + rotl((a + ((b & d) | (c & ~d)) + x + k) | 0, s)) | 0;
const hh = (a: number, b: number, c: number, d: number, x: number, s: number, k: number) => (b + rotl((a + (b ^ c ^ d) + x + k) | 0, s)) | 0;
const ii = (a: number, b: number, c: number, d: number, x: number, s: number, k: number) => (b + rotl((a + (c ^ (b | ~d)) + x + k) | 0, s)) | 0;

/** Runs the blocks of `view` from `start` to `end` (a multiple of 64 bytes apart) through `state`. */
function blocks(state: Int32Array, view: DataView, start: number, end: number) {
  let a = state[0];
  let b = state[1];
  let c = state[2];
  let d = state[3];
  for (let off = start; off < end; off += 64) {
    const x0 = view.getInt32(off, true), x1 = view.getInt32(off + 4, true), x2 = view.getInt32(off + 8, true), x3 = view.getInt32(off + 12, true);
    const x4 = view.getInt32(off + 16, true), x5 = view.getInt32(off + 20, true), x6 = view.getInt32(off + 24, true), x7 = view.getInt32(off + 28, true);
    const x8 = view.getInt32(off + 32, true), x9 = view.getInt32(off + 36, true), x10 = view.getInt32(off + 40, true), x11 = view.getInt32(off + 44, true);
    const x12 = view.getInt32(off + 48, true), x13 = view.getInt32(off + 52, true), x14 = view.getInt32(off + 56, true), x15 = view.getInt32(off + 60, true);
    const aa = a, bb = b, cc = c, dd = d;
    a = ff(a, b, c, d, x0, 7, 0xd76aa478 | 0);
    d = ff(d, a, b, c, x1, 12, 0xe8c7b756 | 0);
    c = ff(c, d, a, b, x2, 17, 0x242070db | 0);
    b = ff(b, c, d, a, x3, 22, 0xc1bdceee | 0);
    a = ff(a, b, c, d, x4, 7, 0xf57c0faf | 0);
    d = ff(d, a, b, c, x5, 12, 0x4787c62a | 0);
    c = ff(c, d, a, b, x6, 17, 0xa8304613 | 0);
    b = ff(b, c, d, a, x7, 22, 0xfd469501 | 0);
    a = ff(a, b, c, d, x8, 7, 0x698098d8 | 0);
    d = ff(d, a, b, c, x9, 12, 0x8b44f7af | 0);
    c = ff(c, d, a, b, x10, 17, 0xffff5bb1 | 0);
    b = ff(b, c, d, a, x11, 22, 0x895cd7be | 0);
    a = ff(a, b, c, d, x12, 7, 0x6b901122 | 0);
    d = ff(d, a, b, c, x13, 12, 0xfd987193 | 0);
    c = ff(c, d, a, b, x14, 17, 0xa679438e | 0);
    b = ff(b, c, d, a, x15, 22, 0x49b40821 | 0);
    a = gg(a, b, c, d, x1, 5, 0xf61e2562 | 0);
    d = gg(d, a, b, c, x6, 9, 0xc040b340 | 0);
    c = gg(c, d, a, b, x11, 14, 0x265e5a51 | 0);
    b = gg(b, c, d, a, x0, 20, 0xe9b6c7aa | 0);
    a = gg(a, b, c, d, x5, 5, 0xd62f105d | 0);
    d = gg(d, a, b, c, x10, 9, 0x02441453 | 0);
    c = gg(c, d, a, b, x15, 14, 0xd8a1e681 | 0);
    b = gg(b, c, d, a, x4, 20, 0xe7d3fbc8 | 0);
    a = gg(a, b, c, d, x9, 5, 0x21e1cde6 | 0);
    d = gg(d, a, b, c, x14, 9, 0xc33707d6 | 0);
    c = gg(c, d, a, b, x3, 14, 0xf4d50d87 | 0);
    b = gg(b, c, d, a, x8, 20, 0x455a14ed | 0);
    a = gg(a, b, c, d, x13, 5, 0xa9e3e905 | 0);
    d = gg(d, a, b, c, x2, 9, 0xfcefa3f8 | 0);
    c = gg(c, d, a, b, x7, 14, 0x676f02d9 | 0);
    b = gg(b, c, d, a, x12, 20, 0x8d2a4c8a | 0);
    a = hh(a, b, c, d, x5, 4, 0xfffa3942 | 0);
    d = hh(d, a, b, c, x8, 11, 0x8771f681 | 0);
    c = hh(c, d, a, b, x11, 16, 0x6d9d6122 | 0);
    b = hh(b, c, d, a, x14, 23, 0xfde5380c | 0);
    a = hh(a, b, c, d, x1, 4, 0xa4beea44 | 0);
    d = hh(d, a, b, c, x4, 11, 0x4bdecfa9 | 0);
    c = hh(c, d, a, b, x7, 16, 0xf6bb4b60 | 0);
    b = hh(b, c, d, a, x10, 23, 0xbebfbc70 | 0);
    a = hh(a, b, c, d, x13, 4, 0x289b7ec6 | 0);
    d = hh(d, a, b, c, x0, 11, 0xeaa127fa | 0);
    c = hh(c, d, a, b, x3, 16, 0xd4ef3085 | 0);
    b = hh(b, c, d, a, x6, 23, 0x04881d05 | 0);
    a = hh(a, b, c, d, x9, 4, 0xd9d4d039 | 0);
    d = hh(d, a, b, c, x12, 11, 0xe6db99e5 | 0);
    c = hh(c, d, a, b, x15, 16, 0x1fa27cf8 | 0);
    b = hh(b, c, d, a, x2, 23, 0xc4ac5665 | 0);
    a = ii(a, b, c, d, x0, 6, 0xf4292244 | 0);
    d = ii(d, a, b, c, x7, 10, 0x432aff97 | 0);
    c = ii(c, d, a, b, x14, 15, 0xab9423a7 | 0);
    b = ii(b, c, d, a, x5, 21, 0xfc93a039 | 0);
    a = ii(a, b, c, d, x12, 6, 0x655b59c3 | 0);
    d = ii(d, a, b, c, x3, 10, 0x8f0ccc92 | 0);
    c = ii(c, d, a, b, x10, 15, 0xffeff47d | 0);
    b = ii(b, c, d, a, x1, 21, 0x85845dd1 | 0);
    a = ii(a, b, c, d, x8, 6, 0x6fa87e4f | 0);
    d = ii(d, a, b, c, x15, 10, 0xfe2ce6e0 | 0);
    c = ii(c, d, a, b, x6, 15, 0xa3014314 | 0);
    b = ii(b, c, d, a, x13, 21, 0x4e0811a1 | 0);
    a = ii(a, b, c, d, x4, 6, 0xf7537e82 | 0);
    d = ii(d, a, b, c, x11, 10, 0xbd3af235 | 0);
    c = ii(c, d, a, b, x2, 15, 0x2ad7d2bb | 0);
    b = ii(b, c, d, a, x9, 21, 0xeb86d391 | 0);
    a = (a + aa) | 0;
    b = (b + bb) | 0;
    c = (c + cc) | 0;
    d = (d + dd) | 0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

/** The 16-byte digest of `bytes`. */
export function md5Bytes(bytes: Uint8Array): Uint8Array {
  const state = Int32Array.of(0x67452301, 0xefcdab89 | 0, 0x98badcfe | 0, 0x10325476);
  const whole = bytes.length - (bytes.length % 64);
  blocks(state, new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength), 0, whole);
  // The tail: the last bytes, 0x80, zeros and the length in bits, in one or two blocks.
  const rest = bytes.length - whole;
  const tail = new Uint8Array(rest < 56 ? 64 : 128);
  tail.set(bytes.subarray(whole));
  tail[rest] = 0x80;
  const tailView = new DataView(tail.buffer);
  const bits = bytes.length * 8;
  tailView.setUint32(tail.length - 8, bits >>> 0, true);
  tailView.setUint32(tail.length - 4, Math.floor(bits / 0x1_0000_0000), true);
  blocks(state, tailView, 0, tail.length);
  const out = new Uint8Array(16);
  const outView = new DataView(out.buffer);
  for (let j = 0; j < 4; j++) outView.setInt32(4 * j, state[j], true);
  return out;
}
