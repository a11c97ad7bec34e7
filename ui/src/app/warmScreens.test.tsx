import { lazy, Suspense, useEffect } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import type { ToolEntry, ToolScreenProps } from '../catalog/types';
import { renderHidden, toolScreenWarmUp } from './warmScreens';

describe('tool screens warmed in idle time', () => {
  it('load their code without mounting, then open at once', async () => {
    let loads = 0;
    let mounts = 0;
    function Screen({ tool }: ToolScreenProps) {
      useEffect(() => {
        mounts++;
      }, []);
      return <h1>{tool.slug}</h1>;
    }
    const entry: ToolEntry = {
      slug: 'sample-tool',
      nameKey: 'x',
      descriptionKey: 'y',
      categorySlug: 'documentos',
      icon: 'file',
      screen: lazy(async () => {
        loads++;
        return { default: Screen };
      }),
    };
    // Once while loading, once when loaded: neither mounts the screen.
    for (let i = 0; i < 2; i++) {
      renderHidden('/', toolScreenWarmUp(entry));
      await new Promise((r) => setTimeout(r, 0));
    }
    expect({ loads, mounts, left: document.querySelectorAll('.warm-screen').length }).toEqual({ loads: 1, mounts: 0, left: 0 });

    const host = document.createElement('div');
    const root = createRoot(host);
    const Ready = entry.screen!;
    flushSync(() =>
      root.render(
        <Suspense fallback={<p>cargando</p>}>
          <Ready tool={{ slug: 'sample-tool', nameKey: 'x', descriptionKey: 'y', categorySlug: 'documentos', icon: 'file', status: 'implemented' }} inputs={undefined} components={[]} />
        </Suspense>,
      ),
    );
    expect(host.innerHTML).toBe('<h1>sample-tool</h1>');
    root.unmount();
  });
});
