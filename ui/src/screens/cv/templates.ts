// The 50 templates: a named look over one of 22 layouts with a default accent.
// Built in as one JSON text, parsed once when the interface loads.
import TEMPLATES_JSON from './templates.json?raw';

export const CV_LAYOUTS = [
  'sidebar', 'sidebar-right', 'designer', 'magazine', 'heritage', 'ribbon', 'banner', 'euro', 'boxed', 'corporate', 'minimal',
  'executive', 'creative', 'dark', 'ats', 'tech', 'elegant', 'timeline', 'compact', 'split', 'academic', 'bold',
] as const;
export type CvLayout = (typeof CV_LAYOUTS)[number];

export interface CvTemplate {
  slug: string;
  name: string;
  category: string;
  layout: CvLayout;
  previewColor: string;
  cssClass: string;
  description: string;
  featured: boolean;
}

export const CV_TEMPLATES: readonly CvTemplate[] = JSON.parse(TEMPLATES_JSON) as CvTemplate[];

export function findCvTemplate(slug: string | undefined | null): CvTemplate | undefined {
  return CV_TEMPLATES.find((t) => t.slug === slug);
}

/** The template "Crear CV" starts from: the first featured one, else the first. */
export function defaultCvTemplate(): CvTemplate {
  return CV_TEMPLATES.find((t) => t.featured) ?? CV_TEMPLATES[0];
}

const SIDE_LAYOUTS = new Set(['sidebar', 'sidebar-right', 'magazine', 'heritage', 'designer', 'ribbon']);

/** Side layouts draw their thumbnail with a bar down the left; the others a bar across the top. */
export function cvLayoutFamily(layout: string): 'side' | 'header' {
  return SIDE_LAYOUTS.has(layout) ? 'side' : 'header';
}
