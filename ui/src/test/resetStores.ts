import { initialAppData, useAppStore } from '../stores/appStore';
import { readStoredLang, useLanguageStore } from '../stores/languageStore';
import { readThemeFields, useThemeStore } from '../theme/themeStore';
import { usePrintLog } from '../views/printLog';
import { useRecordingNamePrompt } from '../views/sidebar/recordingPrompt';

/** Puts every store back to what a page starting with the current local storage would hold. */
export function resetStores(): void {
  useAppStore.setState(initialAppData);
  useLanguageStore.setState({ lang: readStoredLang() });
  useThemeStore.setState(readThemeFields());
  usePrintLog.setState({ lines: [] });
  useRecordingNamePrompt.setState({ open: false, dropped: 0 });
}
