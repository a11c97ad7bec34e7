import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// The checker runs as the test command runs it, in its own process (it can't
// load inside the page-like test environment).
const ui = join(__dirname, '..', '..');
const bin = join(ui, 'node_modules', 'stylelint', 'bin', 'stylelint.mjs');
function check(args: string[], input?: string): string[] {
  const run = spawnSync(process.execPath, [bin, '--formatter', 'json', ...args], { cwd: ui, input, encoding: 'utf8' });
  const report = JSON.parse(run.stdout || run.stderr) as { warnings: { line: number; text: string }[] }[];
  return report.flatMap((r) => r.warnings.map((w) => `${w.line}: ${w.text}`));
}
const probe = (code: string) => check(['--stdin', '--stdin-filename', 'probe.css'], code);

describe('stylesheet check for the page engine', () => {
  it.each([
    ['colour mixing', '.a { color: color-mix(in srgb, red 20%, white); }', 'color-mix()'],
    ['a relational selector', '.a:has(.b) { color: red; }', ':has'],
    ['a container query', '@container (max-width: 400px) { .a { color: red; } }', '@container'],
    ['a size container', '.a { container-type: inline-size; }', 'container-type'],
  ])('fails on %s', (_, code, feature) => {
    const warnings = probe(code);
    expect(warnings.length).toBeGreaterThan(0);
    expect(warnings.join('\n')).toContain(feature);
  });

  it('passes what the engine has', () => {
    expect(probe('.a { color: rgba(var(--x), .4); display: grid; gap: 4px; aspect-ratio: 1; inset: 0; } .b:is(.c, .d):focus-visible { color: red; }')).toEqual([]);
  });

  it('finds nothing the engine lacks in the interface stylesheets', () => {
    expect(check(['src/**/*.css'])).toEqual([]);
  });
});
