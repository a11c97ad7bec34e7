// The interface's modules form no loop, counting type-only imports (which the
// linter's cycle rule skips). A lazy screen's `import()` is not an edge: it
// runs after the module that names it has loaded.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = resolve(__dirname, '..', 'src');
const STATIC_IMPORT = /^\s*(?:import|export)\s(?:[^'";]*?\sfrom\s)?\s*['"](\.{1,2}\/[^'"]+)['"]/gm;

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
    const targets = [...text.matchAll(STATIC_IMPORT)].map((m) => resolveImport(f, m[1])).filter((p): p is string => p !== null && /\.tsx?$/.test(p));
    graph.set(f, targets);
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

  it('reads type imports and re-exports, not lazy imports', () => {
    const graph = importGraph(sources(src));
    const rel = (p: string) => relative(src, p);
    const edges = (f: string) => (graph.get(join(src, f)) ?? []).map(rel);
    expect(edges('screens/pdf/tools.ts')).not.toContain('screens/pdf/PdfToolPage.tsx');
    expect(edges('screens/pdf/PdfToolPage.tsx')).toContain('catalog/types.ts');
  });

  it('has no loop in the interface', () => {
    const loop = findLoop(importGraph(sources(src)));
    expect(loop?.map((p) => relative(src, p)) ?? null).toBeNull();
  });
});
