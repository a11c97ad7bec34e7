export type FormatLocale = 'es-ES' | 'en-US';

/** The formatting locale of an interface language: "en-US" for English, else "es-ES". */
export const localeOf = (language: string | undefined): FormatLocale => (language?.startsWith('en') ? 'en-US' : 'es-ES');

/** A Unix time in seconds as a local date and time, written the language's way. */
export function formatDateTime(unixSeconds: number, language: string | undefined): string {
  return new Date(unixSeconds * 1000).toLocaleString(localeOf(language));
}
