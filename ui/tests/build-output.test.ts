// Builds the interface into a temporary folder and checks the shape the host's
// embedded asset table relies on.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const root = resolve(__dirname, '..');
let out = '';

beforeAll(() => {
  out = mkdtempSync(join(tmpdir(), 'lumanto-ui-build-'));
  // The real command line, outside the test environment (which would select
  // the libraries' development builds).
  const env = { ...process.env };
  delete env.NODE_ENV;
  delete env.VITEST;
  execFileSync(join(root, 'node_modules', '.bin', 'vite'), ['build', '--outDir', out, '--emptyOutDir', '--logLevel', 'silent'], { cwd: root, env });
}, 120_000);
afterAll(() => rmSync(out, { recursive: true, force: true }));

function pngSize(buf: Buffer) {
  expect(buf.subarray(1, 4).toString('ascii')).toBe('PNG');
  return { w: buf.readUInt32BE(16), h: buf.readUInt32BE(20), depth: buf[24], colour: buf[25] };
}

describe('build output', () => {
  it('holds one script, one stylesheet and the brand files', () => {
    const assets = readdirSync(join(out, 'assets'));
    expect(assets).toHaveLength(2);
    expect(assets.find((a) => a.endsWith('.css'))).toMatch(/^index-[A-Za-z0-9_-]{8}\.css$/);
    expect(assets.find((a) => a.endsWith('.js'))).toMatch(/^index-[A-Za-z0-9_-]{8}\.js$/);
    expect(readdirSync(join(out, 'brand')).sort()).toEqual([
      'README.md',
      'lumanto-icon-128.png',
      'lumanto-icon-32.png',
      'lumanto-icon.ico',
      'lumanto-logo.png',
      'lumanto-mark.png',
    ]);
    expect(readdirSync(out).sort()).toEqual(['assets', 'brand', 'index.html']);
  });

  it('writes the entry document in the fixed order, without inline code', () => {
    const html = readFileSync(join(out, 'index.html'), 'utf8');
    const assets = readdirSync(join(out, 'assets'));
    const js = assets.find((a) => a.endsWith('.js'))!;
    const css = assets.find((a) => a.endsWith('.css'))!;
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect(html.trimStart().toLowerCase().startsWith('<!doctype html>')).toBe(true);
    expect(doc.documentElement.lang).toBe('es');
    const head = [...doc.head.children].map((el) => el.outerHTML.replace(/\s*\/?>$/, '>'));
    expect(head).toEqual([
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      '<title>Lumanto</title>',
      '<link rel="icon" href="/brand/lumanto-icon.ico" sizes="any">',
      '<link rel="icon" type="image/png" href="/brand/lumanto-logo.png">',
      `<script type="module" crossorigin="" src="/assets/${js}"></script>`,
      `<link rel="stylesheet" crossorigin="" href="/assets/${css}">`,
    ]);
    expect(doc.body.innerHTML.trim()).toBe('<div id="root"></div>');
    expect(html).not.toMatch(/<style|style=|<script(?![^>]*src=)/);
  });

  it('keeps the script free of eval and of extra chunks', () => {
    const js = readdirSync(join(out, 'assets')).find((a) => a.endsWith('.js'))!;
    const code = readFileSync(join(out, 'assets', js), 'utf8');
    // No import of another built file (the router carries a generic loader it never uses here).
    expect(code).not.toMatch(/import\(\s*["'`](\.|\/)/);
    expect(code).not.toMatch(/\beval\(|new Function\(/);
  });

  it('ships the brand images in their sizes', () => {
    const brand = (f: string) => readFileSync(join(out, 'brand', f));
    expect(pngSize(brand('lumanto-logo.png'))).toEqual({ w: 512, h: 512, depth: 8, colour: 6 });
    expect(pngSize(brand('lumanto-mark.png'))).toEqual({ w: 512, h: 512, depth: 8, colour: 6 });
    expect(pngSize(brand('lumanto-icon-128.png'))).toEqual({ w: 128, h: 128, depth: 8, colour: 6 });
    expect(pngSize(brand('lumanto-icon-32.png'))).toEqual({ w: 32, h: 32, depth: 8, colour: 6 });
    const ico = brand('lumanto-icon.ico');
    expect(ico.readUInt16LE(2)).toBe(1);
    const count = ico.readUInt16LE(4);
    const sizes = [];
    for (let i = 0; i < count; i++) {
      const e = 6 + 16 * i;
      expect(ico.readUInt16LE(e + 6)).toBe(32);
      const img = ico.subarray(ico.readUInt32LE(e + 12), ico.readUInt32LE(e + 12) + ico.readUInt32LE(e + 8));
      sizes.push(pngSize(img).w);
    }
    expect(sizes).toEqual([32, 16, 24, 48, 64, 256]);
  });
});
