import { Suspense } from 'react';
import { Navigate, useParams } from 'react-router';
import { toolEntry } from '../catalog/entries';
import type { ToolDefinition } from '../catalog/types';

/** A tool page: looks its slug up in its own category's list only, and shows the screen its definition names. */
export function ToolRoute({ hubRoute, find, slug: fixed }: { hubRoute: string; find: (slug: string | undefined) => ToolDefinition | undefined; slug?: string }) {
  const params = useParams();
  const slug = fixed ?? params.slug;
  const tool = find(slug);
  if (!tool) return <Navigate to={hubRoute} replace />;
  const entry = toolEntry(tool.slug);
  const Screen = entry?.screen;
  if (tool.status !== 'implemented' || !Screen) {
    return <Navigate to={hubRoute === '/pdf' ? `/pdf/soon/${tool.slug}` : hubRoute} replace />;
  }
  return (
    <Suspense fallback={null}>
      <Screen tool={tool} inputs={entry.inputs} components={entry.components ?? []} />
    </Suspense>
  );
}
