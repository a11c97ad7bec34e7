import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { rememberedT } from '../../i18n';
import { useNavigate, type NavigateFunction } from 'react-router';
import { AiGate } from '../../shared/ai/AiGate';
import { useScreenActive } from '../../shared/screenActive';
import { FilterTabs } from './FilterTabs';
import { HeroSearch } from './HeroSearch';
import { ModuleIllustration } from './ModuleIllustration';
import { ToolCard } from './ToolCard';
import { filterTools, quickActionRoute, toolRoute, type HubConfig, type HubFilter } from './hubConfig';

// Hubs whose hero icon has a tint of its own instead of the accent.
const OWN_HERO = new Set(['music', 'images', 'video', 'security', 'micro']);

// Its own component, so that showing or hiding the hub draws nothing else again.
function WhenHidden({ run }: { run: () => void }) {
  const active = useScreenActive();
  useEffect(() => {
    if (!active) run();
  }, [active, run]);
  return null;
}

// The router's context changes with every navigation and wakes whatever reads
// it: a leaf reads it for the hub, so that a kept hub shown or put away is not
// rendered again.
function RouterNavigate({ into }: { into: RefObject<NavigateFunction | null> }) {
  const navigate = useNavigate();
  useLayoutEffect(() => {
    into.current = navigate;
  }, [into, navigate]);
  return null;
}

export function ToolHubPage({ hub }: { hub: HubConfig }) {
  const { t } = useTranslation();
  const cardT = useMemo(() => rememberedT(t), [t]);
  const router = useRef<NavigateFunction | null>(null);
  const navigate = useCallback((to: string) => void router.current?.(to), []);
  const [query, setQuery] = useState('');
  const [filter, setFilter] = useState<HubFilter>('all');
  // A hub kept for its next visit opens as a new one would: no search, every tool.
  const reset = useCallback(() => {
    setQuery('');
    setFilter('all');
  }, []);
  const tools = useMemo(() => filterTools(hub.tools, filter, query, t), [hub, filter, query, t]);
  const page = (
    <div className="stack hub-page" data-hub={hub.route}>
      <section className={`module-hero module-hero--${hub.accent}${OWN_HERO.has(hub.accent) ? ` ${hub.accent}-hub-hero` : ''}`}>
        <div className="hero-content">
          <div className="module-eyebrow hero-cascade">{t(`${hub.ns}.heroEyebrow`, { count: hub.tools.length })}</div>
          <h1 className="module-title hero-cascade">{t(`${hub.ns}.hubTitle`)}</h1>
          <p className="muted hero-cascade">{t(`${hub.ns}.hubSubtitle`)}</p>
          <div className="row hero-cascade">
            {hub.quick.map(([label, slug]) => (
              <button key={slug} type="button" className="module-quick-action" onClick={() => navigate(quickActionRoute(hub, slug))}>
                {t(label)}
              </button>
            ))}
          </div>
        </div>
        <ModuleIllustration icon={hub.icon} />
      </section>
      <WhenHidden run={reset} />
      <RouterNavigate into={router} />
      <div className="hub-toolbar">
        <HeroSearch value={query} onChange={setQuery} placeholder={t(`${hub.ns}.searchPlaceholder`)} />
        <FilterTabs value={filter} onChange={setFilter} />
      </div>
      <div className="card-grid tool-card-stagger">
        {tools.map((tool) => (
          <ToolCard
            key={tool.slug}
            tool={tool}
            accent={hub.accent}
            t={cardT}
            onOpen={() => navigate(toolRoute(hub.route, tool.slug, tool.status === 'implemented', hub.soonPath))}
          />
        ))}
      </div>
    </div>
  );
  return hub.aiGated ? <AiGate showChildrenWhenBlocked>{page}</AiGate> : page;
}
