import { Navigate, useParams } from 'react-router';
import type { ToolDefinition } from '../catalog/types';
import { TOOL_SCREENS } from './registry';

/** A tool page: looks its slug up in its own category's list only. */
export function ToolRoute({ hubRoute, find, slug: fixed }: { hubRoute: string; find: (slug: string | undefined) => ToolDefinition | undefined; slug?: string }) {
  const params = useParams();
  const slug = fixed ?? params.slug;
  const tool = find(slug);
  if (!tool) return <Navigate to={hubRoute} replace />;
  const Screen = TOOL_SCREENS[tool.slug];
  if (tool.status !== 'implemented' || !Screen) {
    return <Navigate to={hubRoute === '/pdf' ? `/pdf/soon/${tool.slug}` : hubRoute} replace />;
  }
  return <Screen tool={tool} />;
}
