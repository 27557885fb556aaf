import { initialAppData, useAppStore } from '../stores/appStore';
import { setCapturingHotkey } from '../stores/hotkeyCapture';
import { readStoredLang, useLanguageStore } from '../stores/languageStore';
import { resetRunStatus } from '../stores/runStatus';
import { readThemeFields, useThemeStore } from '../theme/themeStore';
import { usePrintLog } from '../views/printLog';
import { useRecordingNamePrompt } from '../views/sidebar/recordingPrompt';

/** Puts every store back to what a page starting with the current local storage would hold. */
export function resetStores(): void {
  useAppStore.setState(initialAppData);
  useLanguageStore.setState({ lang: readStoredLang() });
  useThemeStore.setState(readThemeFields());
  resetRunStatus();
  usePrintLog.setState({ lines: [] });
  setCapturingHotkey(false);
  useRecordingNamePrompt.setState({ open: false, dropped: 0 });
}
