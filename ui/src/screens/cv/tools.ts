// The résumé studio has no catalogue cards (its hub is its own page); its PDF
// export needs LibreOffice.
import type { ComponentNeed, ToolEntry } from '../../catalog/types';

export const tools: readonly ToolEntry[] = [];

export const needs: readonly ComponentNeed[] = [{ slug: 'export-cv-pdf', components: ['libreoffice'] }];
