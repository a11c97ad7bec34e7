// Draws the brand (a folded-ribbon "L" in a violet gradient on transparency)
// and writes the logo, the mark and the icon files into public/brand/.
// Run with `npm run brand`; the images are committed, the build only copies them.
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'brand');

// Shapes in a 512-unit square; the drawing spans roughly x 128..384, y 100..412.
const TOP = [0xa6, 0x3e, 0xff];
const BOTTOM = [0x5a, 0x0f, 0xbc];
const shapes = [
  // upright of the L, its top edge cut on a slant like a ribbon end
  { poly: [[140, 128], [236, 100], [236, 322], [140, 412]], shade: 1 },
  // the fold where the ribbon turns: a darker triangle under the upright
  { poly: [[140, 412], [236, 322], [236, 412]], shade: 0.72 },
  // foot of the L, its end cut on a slant
  { poly: [[236, 322], [384, 322], [352, 412], [236, 412]], shade: 0.92 },
];

function inside(poly, x, y) {
  let hit = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

function render(size) {
  const ss = 4; // 4×4 samples per pixel for smooth edges
  const scale = 512 / size;
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) {
          const x = (px + (sx + 0.5) / ss) * scale;
          const y = (py + (sy + 0.5) / ss) * scale;
          const shape = shapes.find((s) => inside(s.poly, x, y));
          if (!shape) continue;
          const t = Math.min(1, Math.max(0, (y - 100) / 312));
          r += (TOP[0] + (BOTTOM[0] - TOP[0]) * t) * shape.shade;
          g += (TOP[1] + (BOTTOM[1] - TOP[1]) * t) * shape.shade;
          b += (TOP[2] + (BOTTOM[2] - TOP[2]) * t) * shape.shade;
          a += 1;
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        rgba[o] = Math.round(r / a);
        rgba[o + 1] = Math.round(g / a);
        rgba[o + 2] = Math.round(b / a);
        rgba[o + 3] = Math.round((255 * a) / (ss * ss));
      }
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
function png(size) {
  const rgba = render(size);
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // colour type RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
function ico(sizes) {
  const images = sizes.map(png);
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((size, i) => {
    const e = 6 + 16 * i;
    header[e] = size >= 256 ? 0 : size;
    header[e + 1] = size >= 256 ? 0 : size;
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(images[i].length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += images[i].length;
  });
  return Buffer.concat([header, ...images]);
}

mkdirSync(outDir, { recursive: true });
const logo = png(512);
writeFileSync(join(outDir, 'lumanto-logo.png'), logo);
writeFileSync(join(outDir, 'lumanto-mark.png'), logo);
writeFileSync(join(outDir, 'lumanto-icon-128.png'), png(128));
writeFileSync(join(outDir, 'lumanto-icon-32.png'), png(32));
writeFileSync(join(outDir, 'lumanto-icon.ico'), ico([32, 16, 24, 48, 64, 256]));
console.log(`brand images written to ${outDir}`);
