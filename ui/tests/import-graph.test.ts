// The interface's modules form no loop, counting type-only imports (which the
// linter's cycle rule skips) and lazy `import()`s: a lazy screen that reaches
// back into the module that loads it is a loop all the same. Tool families
// meet only in src/shared, and the shared code imports no screen, catalogue or
// shell (the catalogue's facts reach it as arguments).
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = resolve(__dirname, '..', 'src');
const STATIC_IMPORT = /^\s*(?:import|export)\s(?:[^'";]*?\sfrom\s)?\s*['"](\.{1,2}\/[^'"]+)['"]/gm;
const LAZY_IMPORT = /\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [p] : [];
  });
}

function resolveImport(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec);
  for (const p of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(p) && statSync(p).isFile()) return p;
  }
  return null;
}

function importGraph(files: string[]): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const f of files) {
    const text = readFileSync(f, 'utf8');
    const specs = [...text.matchAll(STATIC_IMPORT), ...text.matchAll(LAZY_IMPORT)].map((m) => m[1]);
    const targets = specs.map((s) => resolveImport(f, s)).filter((p): p is string => p !== null && /\.tsx?$/.test(p));
    graph.set(f, [...new Set(targets)]);
  }
  return graph;
}

/** The first loop found, as a list of files, or null. */
function findLoop(graph: Map<string, string[]>): string[] | null {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (n: string): string[] | null => {
    if (state.get(n) === 'done') return null;
    if (state.get(n) === 'open') return [...path.slice(path.indexOf(n)), n];
    state.set(n, 'open');
    path.push(n);
    for (const m of graph.get(n) ?? []) {
      const loop = visit(m);
      if (loop) return loop;
    }
    path.pop();
    state.set(n, 'done');
    return null;
  };
  for (const n of graph.keys()) {
    const loop = visit(n);
    if (loop) return loop;
  }
  return null;
}

/** The family of a file under screens/<family>/, or null. */
const familyOf = (file: string): string | null => {
  const parts = file.split('/');
  return parts[0] === 'screens' && parts.length > 2 ? parts[1] : null;
};
const SHARED_MAY_NOT_IMPORT = ['screens/', 'catalog/', 'app/'];

/** Imports that cross a family line or lift the shared code above its layer, as "from -> to" (paths relative to src). */
function crossings(graph: Map<string, string[]>): string[] {
  const out: string[] = [];
  for (const [from, targets] of graph) {
    for (const to of targets) {
      const [family, target] = [familyOf(from), familyOf(to)];
      const crossesFamily = family !== null && target !== null && target !== family;
      const liftsShared = from.startsWith('shared/') && SHARED_MAY_NOT_IMPORT.some((p) => to.startsWith(p));
      if (crossesFamily || liftsShared) out.push(`${from} -> ${to}`);
    }
  }
  return out;
}

/** The interface's graph with paths relative to src, "/" between folders. */
function interfaceGraph(): Map<string, string[]> {
  const rel = (p: string) => relative(src, p).split(sep).join('/');
  return new Map([...importGraph(sources(src))].map(([f, ts]) => [rel(f), ts.map(rel)]));
}

describe('import graph', () => {
  it('finds a loop made of type-only imports', () => {
    const g = new Map([
      ['registry.tsx', ['PdfToolPage.tsx']],
      ['PdfToolPage.tsx', ['files.ts', 'registry.tsx']],
      ['files.ts', []],
    ]);
    expect(findLoop(g)).toEqual(['registry.tsx', 'PdfToolPage.tsx', 'registry.tsx']);
    expect(findLoop(new Map([['a', ['b']], ['b', []]]))).toBeNull();
  });

  it('reads type imports, re-exports and lazy imports', () => {
    const graph = interfaceGraph();
    expect(graph.get('screens/pdf/tools.ts')).toContain('screens/pdf/PdfToolPage.tsx');
    expect(graph.get('screens/pdf/PdfToolPage.tsx')).toContain('catalog/types.ts');
  });

  it('tells a family import and a lifted shared import from the allowed ones', () => {
    const g = new Map([
      ['screens/pdf/PdfToolPage.tsx', ['screens/ai/AiGate.tsx', 'screens/pdf/files.ts', 'shared/ai/AiGate.tsx', 'catalog/types.ts']],
      ['screens/ToolRoute.tsx', ['screens/pdf/tools.ts', 'catalog/entries.ts']],
      ['shared/components/useComponentRequirement.ts', ['catalog/components.ts', 'bridge/bridge.ts', 'shared/components/componentReady.ts']],
      ['catalog/entries.ts', ['screens/pdf/tools.ts', 'shared/components/componentReady.ts']],
    ]);
    expect(crossings(g)).toEqual([
      'screens/pdf/PdfToolPage.tsx -> screens/ai/AiGate.tsx',
      'shared/components/useComponentRequirement.ts -> catalog/components.ts',
    ]);
  });

  it('has no loop in the interface', () => {
    expect(findLoop(interfaceGraph())).toBeNull();
  });

  it('keeps the families apart and the shared code below them', () => {
    expect(crossings(interfaceGraph())).toEqual([]);
  });
});
