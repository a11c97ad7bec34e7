import type { ComponentType, LazyExoticComponent } from 'react';

export type ToolStatus = 'implemented' | 'planned';

export interface ToolCategory {
  slug: string;
  nameKey: string;
  shortNameKey: string;
  icon: string;
  enabled: boolean;
  path: string;
}

export interface ToolDefinition {
  slug: string;
  nameKey: string;
  descriptionKey: string;
  categorySlug: string;
  icon: string;
  status: ToolStatus | string;
}

export type PdfInputKind = 'pdf' | 'images' | 'office' | 'html' | 'pdf-pair';
export type PdfFieldType = 'pages' | 'margin' | 'password' | 'text' | 'degrees' | 'lang' | 'targetLang';

export interface PdfToolField {
  type: PdfFieldType;
  key: string;
  labelKey: string;
}

export interface PdfToolSpec {
  slug: string;
  inputKind: PdfInputKind;
  minFiles: number;
  maxFiles?: number;
  extensions: string[];
  filterName: string;
  defaultOutput: string;
  fields: PdfToolField[];
  needsExternal?: (ComponentId | 'groq')[];
  writesOnePerPage: boolean;
}

/** Outside programs a tool can need, as the component manager names them. */
export type ComponentId = 'ghostscript' | 'libreoffice' | 'tesseract' | 'ffmpeg' | 'yt-dlp';

/** What a tool screen is given: its catalogue entry, its own inputs and the outside programs it needs. */
export interface ToolScreenProps<Inputs = unknown> {
  tool: ToolDefinition;
  inputs: Inputs;
  components: readonly ComponentId[];
}

export type ToolScreen<Inputs = unknown> = LazyExoticComponent<ComponentType<ToolScreenProps<Inputs>>>;

/**
 * One tool as its family defines it (screens/<family>/tools.ts). The catalogue
 * card, the route, the readiness and the component needs all come from here.
 * A tool without a screen is listed as planned ("Próximamente").
 */
export interface ToolEntry<Inputs = unknown> {
  slug: string;
  nameKey: string;
  descriptionKey: string;
  categorySlug: string;
  icon: string;
  inputs?: Inputs;
  components?: readonly ComponentId[];
  screen?: ToolScreen<Inputs>;
}

/** An action outside the catalogue that needs outside programs (the résumé export). */
export interface ComponentNeed {
  slug: string;
  components: readonly ComponentId[];
}
