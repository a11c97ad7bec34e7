import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import es from './es.json';
import en from './en.json';

// Spanish until the stored language is read before the first screen
// (app/InterfaceRoot); after that only a successful settings save changes it.
i18n.use(initReactI18next).init({
  resources: { es: { translation: es }, en: { translation: en } },
  lng: 'es',
  fallbackLng: 'es',
  interpolation: { escapeValue: false },
  initAsync: false,
  returnNull: false,
  showSupportNotice: false,
} as Parameters<typeof i18n.init>[0]);

// The page says which language it is in (the engine's spelling, hyphenation
// and screen readers follow it), whatever switched it.
const markPage = (language: string) => {
  if (typeof document !== 'undefined') document.documentElement.lang = language;
};
i18n.on('languageChanged', markPage);
markPage(i18n.language);

/** Switches to a settings record's language; unknown values show Spanish. */
export function applyLanguage(language: string | null | undefined) {
  void i18n.changeLanguage(language === 'en' ? 'en' : language === 'es' ? 'es' : 'es');
}

// A grid looks up the same plain keys (no options) on every render, and each
// lookup walks i18next's whole resolver. Their answers are kept for the
// language they were made in; the resources never change after start-up.
const plain = new Map<string, string>();
let plainLanguage = '';

/** `t` for plain keys, remembered per language; `t` must be the current language's. */
export function rememberedT(t: (key: string) => string): (key: string) => string {
  return (key) => {
    if (i18n.language !== plainLanguage) {
      plain.clear();
      plainLanguage = i18n.language;
    }
    let text = plain.get(key);
    if (text === undefined) {
      text = t(key);
      plain.set(key, text);
    }
    return text;
  };
}

export default i18n;
