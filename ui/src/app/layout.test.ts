import { afterEach, describe, expect, it } from 'vitest';
import { layoutModeFor, readSidebarPreference, sectionLabelKey, SIDEBAR_PREF_KEY, writeSidebarPreference } from './layout';

afterEach(() => localStorage.clear());

describe('layout mode', () => {
  it.each([
    [679, true, 'drawer'],
    [680, true, 'compact'],
    [899, true, 'compact'],
    [900, true, 'expanded'],
    [900, false, 'compact'],
    [1280, true, 'expanded'],
  ])('width %i, expanded preferred %s → %s', (w, pref, mode) => {
    expect(layoutModeFor(w, pref)).toBe(mode);
  });

  it('reads a missing or unreadable preference as expanded', () => {
    expect(readSidebarPreference()).toBe(true);
    writeSidebarPreference(false);
    expect(localStorage.getItem(SIDEBAR_PREF_KEY)).toBe('0');
    expect(readSidebarPreference()).toBe(false);
    writeSidebarPreference(true);
    expect(localStorage.getItem(SIDEBAR_PREF_KEY)).toBe('1');
  });
});

describe('breadcrumb section', () => {
  it.each([
    ['/', 'app.home'],
    ['/settings', 'app.settings'],
    ['/pdf/merge-pdf', 'categories.documentos'],
    ['/web/seo-analyzer', 'categories.webSeo'],
    ['/commerce', 'categories.commerce'],
    ['/curriculum/studio/3', 'categories.curriculum'],
    ['/nowhere', 'app.home'],
  ])('%s → %s', (path, key) => {
    expect(sectionLabelKey(path)).toBe(key);
  });
});
