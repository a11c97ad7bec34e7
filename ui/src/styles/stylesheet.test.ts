import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(__dirname, 'app.css'), 'utf8');
const token = (name: string) => css.match(new RegExp(`${name}:\\s*([^;]+);`))?.[1].trim();

describe('stylesheet', () => {
  it.each([
    ['--brand-600', '#7c3aed'], ['--surface-900', '#0f172a'], ['--text-muted', '#64748b'], ['--radius-xl', '24px'],
    ['--space-8', '32px'], ['--sidebar-expanded', '240px'], ['--sidebar-compact', '72px'], ['--topbar-height', '56px'],
    ['--content-max', '1440px'], ['--z-modal', '90'], ['--control-height', '44px'], ['--motion-med', '.28s'],
    ['--accent-pdf-soft', 'rgba(244, 63, 94, .12)'], ['--accent-web', '#06b6d4'],
  ])('token %s is %s', (name, value) => {
    expect(token(name)).toBe(value);
  });

  it('has no space 7 and no surface 400 or 600', () => {
    expect(css).not.toMatch(/--space-7|--surface-400|--surface-600/);
  });

  it.each([
    'app-shell--compact', 'app-shell--drawer', 'page-container--flush', 'sidebar--drawer.is-open', 'nav-item--active',
    'tool-card--ready', 'tool-card--planned', 'tool-card--accent-commerce', 'module-card--curriculum', 'status-badge--planned',
    'connectivity-banner--offline', 'connectivity-banner--service', 'shutdown-overlay', 'downloads-drawer', 'download-card--failed',
    'update-pill--mandatory', 'connectivity-dot--warn', 'comp-badge--restricted', 'settings-nav__item.is-active', 'splash-screen__bar-fill',
    'auth-submit', 'segmented__btn--active', 'hero-search__hint',
  ])('defines .%s', (cls) => {
    expect(css).toContain(`.${cls}`);
  });

  it('loads no outside font or stylesheet and switches motion off on request', () => {
    expect(css).not.toMatch(/@import|url\(\s*['"]?https?:/);
    expect(css).toMatch(/@media \(prefers-reduced-motion: reduce\)/);
    expect(css).not.toMatch(/prefers-color-scheme/);
  });
});
