// Prints the brotli-compressed size of the built script and stylesheet.
// Usage: node scripts/bundle-size.mjs [dist folder]
import { brotliCompressSync, constants } from 'node:zlib';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { figure } from '../../bench/lib/figure.mjs';

const dist = resolve(process.argv[2] ?? 'dist');
const files = readdirSync(join(dist, 'assets')).filter((f) => /\.(js|css)$/.test(f));
if (files.length === 0) {
  console.error(`no built script or stylesheet in ${dist}/assets (run npm run build first)`);
  process.exit(1);
}
let total = 0;
for (const f of files) {
  const raw = readFileSync(join(dist, 'assets', f));
  const size = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  total += size;
  console.log(`${f}\t${raw.length} B\tbrotli ${size} B`);
}
console.log(`total brotli\t${total} B (${(total / 1024).toFixed(1)} KiB)`);
figure({ what: 'interface script and stylesheet, brotli', value: total / 1000, unit: 'kB', target: '<450' });
