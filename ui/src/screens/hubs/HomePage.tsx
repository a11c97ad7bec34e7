import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { categoryBySlug } from '../../catalog/categories';
import { ToolIcon } from '../../catalog/icons';
import { matchesWords } from '../../catalog/searchWords';
import { findAiTool, findImageTool, findPdfTool, findSecurityTool } from '../../catalog/tools';
import type { ToolDefinition } from '../../catalog/types';
import { HeroSearch } from './HeroSearch';
import { HUBS, toolRoute } from './hubConfig';
import { ToolCard } from './ToolCard';
import { useWidth } from '../../shared/useWidth';

type Featured = { tool: ToolDefinition; route: string; accent: string };

const FEATURED: [ToolDefinition | undefined, string, string][] = [
  [findPdfTool('merge-pdf'), '/pdf/merge-pdf', 'pdf'],
  [findPdfTool('compress-pdf'), '/pdf/compress-pdf', 'pdf'],
  [findImageTool('convert-image'), '/images/convert-image', 'images'],
  [findImageTool('resize-image'), '/images/resize-image', 'images'],
  [findSecurityTool('password-generator'), '/security/password-generator', 'security'],
  [findAiTool('text-summarizer'), '/ai/text-summarizer', 'ai'],
];
export const FEATURED_TOOLS: Featured[] = FEATURED.filter(([tool]) => tool).map(([tool, route, accent]) => ({ tool: tool!, route, accent }));

const MODULES: [string, string, string][] = [
  ['/pdf', 'pdf', 'documentos'],
  ['/images', 'images', 'imagenes'],
  ['/video', 'video', 'video'],
  ['/music', 'music', 'musica'],
  ['/ai', 'ai', 'ia'],
  ['/curriculum', 'curriculum', 'curriculum'],
];

// After the featured tools, every other tool that can be opened, in its hub's
// order, by a word of its name that starts with the query: "resum" finds
// "Resumir con IA" too, while a short query such as "ai" (inside "emails",
// "repair-pdf") does not match half the list.
const FEATURED_SLUGS = new Set(FEATURED_TOOLS.map((f) => f.tool.slug));
const OTHER_TOOLS: Featured[] = HUBS.flatMap((h) =>
  h.tools
    .filter((tool) => tool.status === 'implemented' && !FEATURED_SLUGS.has(tool.slug))
    .map((tool) => ({ tool, route: toolRoute(h.route, tool.slug, true), accent: h.accent })),
);

export function homeSuggestions(query: string, t: (k: string) => string): Featured[] {
  const q = query.trim().toLowerCase();
  if (q.length < 2) return [];
  const featured = (f: Featured) =>
    t(f.tool.nameKey).toLowerCase().includes(q) || t(f.tool.descriptionKey).toLowerCase().includes(q) || f.tool.slug.includes(q);
  const named = (f: Featured) => t(f.tool.nameKey).toLowerCase().split(/[\s/·,()-]+/).some((word) => word.startsWith(q)) || matchesWords(f.tool, q, t);
  return [...FEATURED_TOOLS.filter(featured), ...OTHER_TOOLS.filter(named)].slice(0, 6);
}

export function homeSubmitRoute(query: string, t: (k: string) => string): string {
  const first = homeSuggestions(query, t)[0];
  if (first) return first.route;
  const q = query.toLowerCase();
  if (q.includes('pdf')) return '/pdf';
  if (q.includes('ia') || q.includes('ai')) return '/ai';
  return '/pdf';
}

export function HomePage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [query, setQuery] = useState('');
  const suggestions = useMemo(() => homeSuggestions(query, t), [query, t]);
  // The hero lays out by its own width, not the window's: the sidebar takes part of the window.
  const hero = useRef<HTMLElement>(null);
  const heroWidth = useWidth(hero);
  const heroSize = heroWidth === 0 ? '' : heroWidth <= 760 ? ' home-hero--no-visual' : heroWidth <= 1000 ? ' home-hero--narrow' : '';
  return (
    <div className="stack home-page">
      <section ref={hero} className={`home-hero${heroSize}`}>
        <div className="hero-background" aria-hidden="true" />
        <div className="hero-content">
          <div className="module-eyebrow hero-cascade">{t('home.eyebrow')}</div>
          <h1 className="display hero-cascade">
            {t('home.titleLine1')}
            <br />
            {t('home.titleLine2')}
          </h1>
          <p className="muted hero-cascade">{t('home.subtitle')}</p>
          <HeroSearch value={query} onChange={setQuery} placeholder={t('home.searchPlaceholder')} onSubmit={() => navigate(homeSubmitRoute(query, t))}>
            {suggestions.length > 0 && (
              <div className="home-search-suggest" role="listbox">
                {suggestions.map((s) => (
                  <button key={s.tool.slug} type="button" className="home-search-suggest__item" onClick={() => navigate(s.route)}>
                    <ToolIcon name={s.tool.icon} />
                    <span>{t(s.tool.nameKey)}</span>
                  </button>
                ))}
              </div>
            )}
            {suggestions.length === 0 && query.trim().length >= 2 && (
              <p className="home-search-suggest home-search-suggest__empty" role="status">{t('home.searchNoResults')}</p>
            )}
          </HeroSearch>
          <div className="hero-ctas row">
            <button type="button" className="btn btn-primary" onClick={() => navigate('/pdf')}>{t('home.ctaPdf')}</button>
            <button type="button" className="btn btn-secondary" onClick={() => navigate('/ai')}>{t('home.ctaAi')}</button>
            <button type="button" className="btn btn-secondary" onClick={() => navigate('/images')}>{t('home.ctaImages')}</button>
          </div>
        </div>
        <div className="hero-visual hero-decoration-layer" aria-hidden="true">
          {([['merge', 'home.floatMerge'], ['compress', 'home.floatCompress'], ['bot', 'home.floatChat'], ['video', 'home.floatVideo']] as const).map(([icon, key], i) => (
            <div key={key} className={`hero-floating-card float-card hero-floating-card--${i + 1}`}>
              <ToolIcon name={icon} />
              <span>{t(key)}</span>
            </div>
          ))}
        </div>
      </section>
      <div className="home-grid">
        <section className="stack">
          <h2 className="section-title">{t('home.quickAccess')}</h2>
          <div className="card-grid tool-card-stagger">
            {FEATURED_TOOLS.map((f) => (
              <ToolCard key={f.tool.slug} tool={f.tool} accent={f.accent} t={t} onOpen={() => navigate(f.route)} />
            ))}
          </div>
        </section>
        <section className="stack">
          <h2 className="section-title">{t('home.yourModules')}</h2>
          <div className="module-card-grid">
            {MODULES.map(([route, accent, slug]) => {
              const cat = categoryBySlug(slug)!;
              return (
                <button key={route} type="button" className={`module-card module-card--${accent}`} disabled={!cat.enabled} onClick={() => navigate(route)}>
                  <span className="module-card__icon"><ToolIcon name={cat.icon} size={20} /></span>
                  <span className="module-card__text">
                    <strong>{t(cat.nameKey)}</strong>
                    <span className="muted">{t(`home.modules.${accent}`)}</span>
                  </span>
                </button>
              );
            })}
          </div>
        </section>
      </div>
    </div>
  );
}
