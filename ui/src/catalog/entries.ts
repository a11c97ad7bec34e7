// Every family's tool definitions, in one list. Families import nothing from
// the catalogue but its types and builders, so this is the one place that
// gathers them; each definition loads its screen only when it is shown.
import { needs as cvNeeds, tools as cvTools } from '../screens/cv/tools';
import { tools as aiTools } from '../screens/ai/tools';
import { tools as mediaTools } from '../screens/media/tools';
import { tools as pdfTools } from '../screens/pdf/tools';
import { tools as everydayTools } from '../screens/tools/tools';
import { tools as webTools } from '../screens/web/tools';
import type { ComponentNeed, ToolEntry } from './types';

export const TOOL_ENTRIES: readonly ToolEntry[] = [...pdfTools, ...mediaTools, ...everydayTools, ...webTools, ...aiTools, ...cvTools];

/** Actions outside the catalogue that need outside programs. */
export const OTHER_NEEDS: readonly ComponentNeed[] = [...cvNeeds];

export const toolEntry = (slug: string | undefined) => TOOL_ENTRIES.find((e) => e.slug === slug);
