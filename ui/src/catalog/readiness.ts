import { TOOL_ENTRIES } from './entries';

/**
 * Slugs whose screens are part of this build: those whose definition names a
 * screen. Every other tool is listed as planned ("Próximamente").
 */
export const SCREENS_READY: ReadonlySet<string> = new Set<string>(TOOL_ENTRIES.filter((e) => e.screen).map((e) => e.slug));
