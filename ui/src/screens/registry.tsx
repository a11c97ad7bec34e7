import type { ComponentType } from 'react';
import type { ToolDefinition } from '../catalog/types';
import { PDF_SCREEN_SLUGS } from '../catalog/readiness';
import { MergePdfPage } from './pdf/MergePdfPage';
import { PdfToolPage } from './pdf/PdfToolPage';

export interface ToolScreenProps {
  tool: ToolDefinition;
}

/**
 * Tool screens by slug. A slug appears here together with its entry in
 * catalog/readiness.ts; until then the tool is listed as planned.
 */
export const TOOL_SCREENS: Readonly<Record<string, ComponentType<ToolScreenProps>>> = {
  ...Object.fromEntries(PDF_SCREEN_SLUGS.map((slug) => [slug, PdfToolPage])),
  'merge-pdf': MergePdfPage,
};
