import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import es from './es.json';
import en from './en.json';

export const LANGUAGES = ['es', 'en'] as const;

// Always starts in Spanish; only a successful settings save changes the language.
i18n.use(initReactI18next).init({
  resources: { es: { translation: es }, en: { translation: en } },
  lng: 'es',
  fallbackLng: 'es',
  interpolation: { escapeValue: false },
  initAsync: false,
  returnNull: false,
  showSupportNotice: false,
} as Parameters<typeof i18n.init>[0]);

/** Switches the language after a saved settings record; unknown values show Spanish. */
export function applyLanguage(language: string | null | undefined) {
  void i18n.changeLanguage(language === 'en' ? 'en' : language === 'es' ? 'es' : 'es');
}

export default i18n;
