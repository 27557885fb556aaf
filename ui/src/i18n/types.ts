import type { TKey, UntranslatedKey } from './en';

export type { TKey, UntranslatedKey };

/** The seven keys a partial language translates; every other text comes from English. */
export const PARTIAL_KEYS = [
  'settings.language',
  'macro.empty',
  'script.new',
  'schedule.title',
  'schedule.once',
  'schedule.interval',
  'schedule.next_run',
] as const satisfies readonly TKey[];

export type PartialKey = (typeof PARTIAL_KEYS)[number];

/**
 * A language that translates every key. While `complete` is false the file may hold any subset of
 * the keys (the rest show in English); once it is true the type and the dictionary test demand all
 * but the untranslated ones (en.ts).
 */
export type CompleteLanguage =
  | { complete: true; texts: Record<Exclude<TKey, UntranslatedKey>, string> & Partial<Record<UntranslatedKey, string>> }
  | { complete: false; texts: Partial<Record<TKey, string>> };

/** A language that translates only the partial keys. */
export interface PartialLanguage {
  texts: Record<PartialKey, string>;
}
