// @vitest-environment node
import { join } from 'node:path';
import stylelint from 'stylelint';
import { describe, expect, it } from 'vitest';

// The checker runs in this process, with the configuration the lint stage
// finds: each file's nearest stylelint.config.mjs.
const ui = join(__dirname, '..', '..');

// One probe sheet, one feature a line, checked in a single run: each feature
// the engine lacks must be reported on its own line, and the line of what it
// has on none.
const LACKING = [
  ['colour mixing', '.a { color: color-mix(in srgb, red 20%, white); }', 'color-mix()'],
  ['a relational selector', '.a:has(.b) { color: red; }', ':has'],
  ['a container query', '@container (max-width: 400px) { .a { color: red; } }', '@container'],
  ['a size container', '.a { container-type: inline-size; }', 'container-type'],
] as const;
const SUPPORTED = '.a { color: rgba(var(--x), .4); display: grid; gap: 4px; aspect-ratio: 1; inset: 0; } .b:is(.c, .d):focus-visible { color: red; }';
const PROBE = [...LACKING.map(([, code]) => code), SUPPORTED];

type Warning = { line: number; text: string };
let probeRun: Promise<Warning[]> | undefined;
function probeWarnings(): Promise<Warning[]> {
  probeRun ??= stylelint.lint({ code: PROBE.join('\n'), codeFilename: join(ui, 'src', 'probe.css') }).then((r) => r.results.flatMap((f) => f.warnings));
  return probeRun;
}
const onLine = (warnings: Warning[], code: string) => warnings.filter((w) => w.line === PROBE.indexOf(code) + 1).map((w) => w.text);

describe('stylesheet check for the page engine', () => {
  it.each(LACKING)('fails on %s', async (_, code, feature) => {
    const texts = onLine(await probeWarnings(), code);
    expect(texts.length).toBeGreaterThan(0);
    expect(texts.join('\n')).toContain(feature);
  });

  it('passes what the engine has', async () => {
    expect(onLine(await probeWarnings(), SUPPORTED)).toEqual([]);
  });

  it('finds nothing the engine lacks in the interface stylesheets', async () => {
    const { results } = await stylelint.lint({ files: 'src/**/*.css', cwd: ui });
    expect(results.map((r) => r.source)).toContain(join(ui, 'src', 'styles', 'app.css'));
    expect(results.flatMap((r) => r.warnings.map((w) => `${r.source}:${w.line}: ${w.text}`))).toEqual([]);
  });
});
