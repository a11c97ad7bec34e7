/** PDF tools served by the generic PDF tool screen (merging has its own). */
export const PDF_SCREEN_SLUGS: readonly string[] = [
  'split-pdf', 'compress-pdf', 'repair-pdf', 'jpg-to-pdf', 'word-to-pdf', 'powerpoint-to-pdf', 'excel-to-pdf', 'html-to-pdf',
  'pdf-to-jpg', 'pdf-to-word', 'pdf-to-powerpoint', 'pdf-to-excel', 'pdf-to-pdfa', 'delete-pages-pdf', 'reorder-pages-pdf',
  'rotate-pdf', 'crop-pdf', 'unlock-pdf', 'protect-pdf', 'sign-pdf', 'watermark-pdf', 'page-numbers-pdf', 'compare-pdf',
  'summarize-pdf', 'translate-pdf',
];

/**
 * Slugs whose screens are part of this build. A tool whose screen has not
 * landed yet is listed as planned ("Próximamente"); add its slug here together
 * with its screen in screens/registry.tsx.
 */
export const SCREENS_READY: ReadonlySet<string> = new Set<string>(['merge-pdf', ...PDF_SCREEN_SLUGS]);
