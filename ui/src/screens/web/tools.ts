// Web and SEO tools. None has its screen in this build yet.
import { toolsOf } from '../../catalog/define';
import type { ToolEntry } from '../../catalog/types';

const web = toolsOf('web-seo');

export const tools: readonly ToolEntry[] = [
  web('extract-meta-tags', 'web.tools.meta', 'code'),
  web('seo-analyzer', 'web.tools.seo', 'globe'),
  web('backlink-checker', 'web.tools.backlinks', 'gitCompare'),
  web('sitemap-generator', 'web.tools.sitemap', 'listOrdered'),
  web('minify-code', 'web.tools.minify', 'minimize2'),
  web('json-csv-converter', 'web.tools.jsonCsv', 'table'),
];
