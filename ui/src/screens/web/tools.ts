// Web and SEO tools: all six on the one web tool page.
import { lazy } from 'react';
import { toolsOf } from '../../catalog/define';
import type { ToolEntry, ToolScreen } from '../../catalog/types';

const WebToolPage: ToolScreen<undefined> = lazy(() => import('./WebToolPage').then((m) => ({ default: m.WebToolPage })));

const web = toolsOf('web-seo');
const page = { screen: WebToolPage };

export const tools: readonly ToolEntry[] = [
  web('extract-meta-tags', 'web.tools.meta', 'code', page),
  web('seo-analyzer', 'web.tools.seo', 'globe', page),
  web('backlink-checker', 'web.tools.backlinks', 'gitCompare', page),
  web('sitemap-generator', 'web.tools.sitemap', 'listOrdered', page),
  web('minify-code', 'web.tools.minify', 'minimize2', page),
  web('json-csv-converter', 'web.tools.jsonCsv', 'table', page),
];
