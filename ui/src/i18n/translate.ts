import { en } from './en';
import { DICTIONARIES } from './dictionaries';
import { isLangCode } from './languages';
import type { TKey } from './types';

export type TParams = Record<string, string | number>;

/**
 * The text of `key` in `lang`, else in English, else the key itself, with each "{name}" of
 * `params` filled in, entry after entry. The value goes in through a function so that "$&" and
 * the like appear as typed.
 */
export function translate(lang: string, key: TKey, params?: TParams): string {
  const dict = isLangCode(lang) ? DICTIONARIES[lang] : en;
  let text: string = dict[key] ?? en[key] ?? key;
  if (params) {
    for (const [name, value] of Object.entries(params)) {
      const shown = String(value);
      text = text.replaceAll(`{${name}}`, () => shown);
    }
  }
  return text;
}

export type TFunction = (key: TKey, params?: TParams) => string;
