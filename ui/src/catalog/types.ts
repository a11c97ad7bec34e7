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
  needsExternal?: ('ghostscript' | 'libreoffice' | 'groq')[];
  writesOnePerPage: boolean;
}
