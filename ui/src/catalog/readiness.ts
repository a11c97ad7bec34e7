/**
 * Slugs whose screens are part of this build. A tool whose screen has not
 * landed yet is listed as planned ("Próximamente"); add its slug here together
 * with its screen in screens/registry.tsx.
 */
export const SCREENS_READY: ReadonlySet<string> = new Set<string>([]);
