import { useMemo } from 'react';
import { useLanguageStore } from '../stores/languageStore';
import { translate, type TFunction, type TParams } from './translate';
import type { TKey } from './types';

export { LANGUAGES, SIDEBAR_LANGUAGES, isLangCode, type LangCode } from './languages';
export { translate, type TFunction, type TParams } from './translate';
export type { TKey } from './types';

/** `t` in the current language, for code outside React components. */
export function t(key: TKey, params?: TParams): string {
  return translate(useLanguageStore.getState().lang, key, params);
}

/** `t`, the current language and `setLang`; the component re-renders when the language changes. */
export function useTranslation(): { t: TFunction; lang: string; setLang: (code: string) => void } {
  const lang = useLanguageStore((s) => s.lang);
  const setLang = useLanguageStore((s) => s.setLang);
  const tl = useMemo<TFunction>(() => (key, params) => translate(lang, key, params), [lang]);
  return { t: tl, lang, setLang };
}
