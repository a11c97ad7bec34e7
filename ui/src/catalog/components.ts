import type { ComponentInfo } from '../bridge/commands';
import { OTHER_NEEDS, TOOL_ENTRIES } from './entries';

/** Outside components a tool needs ready before it runs, in this order. */
const NEEDS: ReadonlyMap<string, readonly string[]> = new Map(
  [...TOOL_ENTRIES, ...OTHER_NEEDS].filter((e) => e.components?.length).map((e) => [e.slug, e.components ?? []]),
);

export function requiredComponents(slug: string): string[] {
  return [...(NEEDS.get(slug) ?? [])];
}

const NOT_READY = ['downloading', 'verifying', 'installing', 'not_installed', 'license_restricted', 'failed', 'unsupported'];

export function isComponentReady(info: ComponentInfo | undefined | null): boolean {
  if (!info) return false;
  if (NOT_READY.includes(info.status)) return false;
  return (
    info.status === 'installed' ||
    info.status === 'repair_required' ||
    !!info.executable_path ||
    ['system', 'user_provided', 'managed'].includes(info.source ?? '')
  );
}

export function missingComponents(slug: string, list: readonly ComponentInfo[]): string[] {
  return requiredComponents(slug).filter((id) => !isComponentReady(list.find((c) => c.id === id)));
}
