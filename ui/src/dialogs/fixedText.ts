/** A text fixed in a view: the Japanese form for the UI language "ja", the English one otherwise. */
export function jaEn(lang: string, ja: string, en: string): string {
  return lang === 'ja' ? ja : en;
}
