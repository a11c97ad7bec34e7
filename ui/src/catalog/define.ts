import type { ComponentId, ToolEntry, ToolScreen } from './types';

/**
 * Checks one tool's definition (its screen takes its own inputs) and hands it to
 * the catalogue, which only ever gives a screen the inputs of its own entry.
 */
export function defineTool<Inputs>(entry: ToolEntry<Inputs>): ToolEntry {
  return entry as unknown as ToolEntry;
}

export interface ToolOptions<Inputs = unknown> {
  components?: readonly ComponentId[];
  screen?: ToolScreen<Inputs>;
  inputs?: Inputs;
}

/**
 * Builder for the families whose keys follow `<stem>.name` and `<stem>.desc`.
 * Written `tool(slug, stem, icon, options)` inside a family's list.
 */
export const toolsOf =
  (categorySlug: string) =>
  <Inputs = undefined>(slug: string, stem: string, icon: string, options: ToolOptions<Inputs> = {}): ToolEntry =>
    defineTool<Inputs>({ slug, nameKey: `${stem}.name`, descriptionKey: `${stem}.desc`, categorySlug, icon, ...options });
