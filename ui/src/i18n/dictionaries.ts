import { en } from './en';
import type { LangCode } from './languages';
import type { TKey } from './types';
import ja from './ja';
import zhCN from './zh-CN';
import zhTW from './zh-TW';
import ko from './ko';
import de from './de';
import fr from './fr';
import es from './es';
import ptBR from './pt-BR';
import ru from './ru';
import pl from './pl';
import tr from './tr';
import vi from './vi';
import id from './id';
import it from './it';
import nl from './nl';
import uk from './uk';

export type Texts = Partial<Record<TKey, string>>;

/** Each language's texts, keyed by the exact language code. */
export const DICTIONARIES: Record<LangCode, Texts> = {
  en,
  ja: ja.texts,
  'zh-CN': zhCN.texts,
  'zh-TW': zhTW.texts,
  ko: ko.texts,
  de: de.texts,
  fr: fr.texts,
  es: es.texts,
  'pt-BR': ptBR.texts,
  ru: ru.texts,
  pl: pl.texts,
  tr: tr.texts,
  vi: vi.texts,
  id: id.texts,
  it: it.texts,
  nl: nl.texts,
  uk: uk.texts,
};

/** Whether a full-coverage language has been marked complete in its file. */
export const MARKED_COMPLETE: Partial<Record<LangCode, boolean>> = {
  en: true,
  ja: ja.complete,
  'zh-CN': zhCN.complete,
  'zh-TW': zhTW.complete,
  ko: ko.complete,
  de: de.complete,
  fr: fr.complete,
  es: es.complete,
  'pt-BR': ptBR.complete,
  ru: ru.complete,
};
