import { create } from 'zustand';
import { isLangCode } from '../i18n/languages';
import { PREF_KEYS, readPref, writePref } from '../theme/prefs';

export interface LanguageState {
  /** The UI language code as stored; a code without a dictionary shows English. */
  lang: string;
  setLang(code: string): void;
}

export function readStoredLang(): string {
  return readPref(PREF_KEYS.lang) || 'en';
}

/** The page's lang attribute names the language its texts are in. */
export function applyDocumentLang(lang: string): void {
  document.documentElement.lang = isLangCode(lang) ? lang : 'en';
}

export const useLanguageStore = create<LanguageState>()((set) => ({
  lang: readStoredLang(),
  setLang(code) {
    writePref(PREF_KEYS.lang, code);
    set({ lang: code });
  },
}));

useLanguageStore.subscribe((s, prev) => {
  if (s.lang !== prev.lang) applyDocumentLang(s.lang);
});

applyDocumentLang(useLanguageStore.getState().lang);
