/** The UI languages in the order of the settings dialog's list. */
export const LANGUAGES = [
  { code: 'en', name: 'English', coverage: 'full' },
  { code: 'ja', name: '日本語', coverage: 'full' },
  { code: 'zh-CN', name: '简体中文', coverage: 'full' },
  { code: 'zh-TW', name: '繁體中文', coverage: 'full' },
  { code: 'ko', name: '한국어', coverage: 'full' },
  { code: 'de', name: 'Deutsch', coverage: 'full' },
  { code: 'fr', name: 'Français', coverage: 'full' },
  { code: 'es', name: 'Español', coverage: 'full' },
  { code: 'pt-BR', name: 'Português (BR)', coverage: 'full' },
  { code: 'ru', name: 'Русский', coverage: 'full' },
  { code: 'pl', name: 'Polski', coverage: 'partial' },
  { code: 'tr', name: 'Türkçe', coverage: 'partial' },
  { code: 'vi', name: 'Tiếng Việt', coverage: 'partial' },
  { code: 'id', name: 'Bahasa Indonesia', coverage: 'partial' },
  { code: 'it', name: 'Italiano', coverage: 'partial' },
  { code: 'nl', name: 'Nederlands', coverage: 'partial' },
  { code: 'uk', name: 'Українська', coverage: 'partial' },
] as const;

export type LangCode = (typeof LANGUAGES)[number]['code'];

/** The Sidebar's language page: the same languages, with Japanese first. */
export const SIDEBAR_LANGUAGES: readonly (typeof LANGUAGES)[number][] = [
  ...LANGUAGES.filter((l) => l.code === 'ja'),
  ...LANGUAGES.filter((l) => l.code !== 'ja'),
];

/** Codes are matched whole: "pt" or "zh" is no language of ours. */
export function isLangCode(code: string): code is LangCode {
  return LANGUAGES.some((l) => l.code === code);
}
