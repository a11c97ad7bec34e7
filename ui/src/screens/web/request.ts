// What each host-backed web tool sends to run_web_tool, and the checks made
// before sending.
import type { WebToolRequest } from '../../bridge/commands';
import { numberOrNaN } from '../../shared/numberInput';

export type SitemapMode = 'list' | 'crawl';

export interface WebForm {
  url: string;
  sources: string;
  sitemapMode: SitemapMode;
  urlList: string;
  crawlUrl: string;
  maxPages: string;
}

export const MAX_PAGES = 30;

/** The page count as typed in the interface language: whole pages from 1 to 30; anything else (empty, 0, text) is 30. */
export function maxPagesOf(typed: string, language: string): number {
  const n = Math.floor(numberOrNaN(typed, language));
  return Number.isFinite(n) && n >= 1 && n <= MAX_PAGES ? n : MAX_PAGES;
}

/** The request of a host-backed tool, or the key of the check that failed. */
export function buildWebRequest(slug: string, form: WebForm, language: string): { request: WebToolRequest } | { check: string } {
  const url = form.url.trim();
  switch (slug) {
    case 'extract-meta-tags':
    case 'seo-analyzer':
      if (!url) return { check: 'web.needUrl' };
      return { request: { slug, url, options: {} } };
    case 'backlink-checker':
      if (!url) return { check: 'web.needUrl' };
      if (!form.sources.trim()) return { check: 'web.needSources' };
      // The sources go once: the host reads the option when there is no input.
      return { request: { slug, url, options: { source_urls: form.sources } } };
    case 'sitemap-generator': {
      const seed = form.crawlUrl.trim();
      if (!seed) return { check: 'web.needCrawlUrl' };
      return { request: { slug, url: seed, options: { mode: 'crawl', max_pages: maxPagesOf(form.maxPages, language), url_list: form.urlList } } };
    }
    default:
      return { check: 'web.needUrl' };
  }
}
