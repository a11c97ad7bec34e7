export type LayoutMode = 'expanded' | 'compact' | 'drawer';

export const SIDEBAR_PREF_KEY = 'lumanto.sidebar.preferExpanded';

export function layoutModeFor(width: number, preferExpanded: boolean): LayoutMode {
  if (width < 680) return 'drawer';
  if (width < 900) return 'compact';
  return preferExpanded ? 'expanded' : 'compact';
}

export function readSidebarPreference(): boolean {
  try {
    return window.localStorage.getItem(SIDEBAR_PREF_KEY) !== '0';
  } catch {
    return true;
  }
}

export function writeSidebarPreference(expanded: boolean) {
  try {
    window.localStorage.setItem(SIDEBAR_PREF_KEY, expanded ? '1' : '0');
  } catch {
    /* the preference is then not kept */
  }
}

const SECTIONS: [string, string][] = [
  ['/settings', 'app.settings'],
  ['/pdf', 'categories.documentos'],
  ['/music', 'categories.musica'],
  ['/images', 'categories.imagenes'],
  ['/video', 'categories.video'],
  ['/text', 'categories.texto'],
  ['/web', 'categories.webSeo'],
  ['/security', 'categories.seguridad'],
  ['/micro', 'categories.micro'],
  ['/ai', 'categories.ia'],
  ['/commerce', 'categories.commerce'],
  ['/curriculum', 'categories.curriculum'],
];

/** Dictionary key of the breadcrumb's section, by the first matching prefix. */
export function sectionLabelKey(path: string): string {
  return SECTIONS.find(([prefix]) => path.startsWith(prefix))?.[1] ?? 'app.home';
}
