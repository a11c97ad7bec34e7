import type { ComponentInfo } from '../bridge/commands';
import { missingFrom } from '../shared/components/componentReady';
import { OTHER_NEEDS, TOOL_ENTRIES } from './entries';

/** Outside components a tool needs ready before it runs, in this order. */
const NEEDS: ReadonlyMap<string, readonly string[]> = new Map(
  [...TOOL_ENTRIES, ...OTHER_NEEDS].filter((e) => e.components?.length).map((e) => [e.slug, e.components ?? []]),
);

export function requiredComponents(slug: string): string[] {
  return [...(NEEDS.get(slug) ?? [])];
}

export function missingComponents(slug: string, list: readonly ComponentInfo[]): string[] {
  return missingFrom(requiredComponents(slug), list);
}
