import { initialAppData, useAppStore } from '../stores/appStore';
import { readStoredLang, useLanguageStore } from '../stores/languageStore';
import { readThemeFields, useThemeStore } from '../theme/themeStore';

/** Puts every store back to what a page starting with the current local storage would hold. */
export function resetStores(): void {
  useAppStore.setState(initialAppData);
  useLanguageStore.setState({ lang: readStoredLang() });
  useThemeStore.setState(readThemeFields());
}
