import { t } from '../i18n';
import { useAppStore } from './appStore';

/**
 * Asks before something replaces or drops a script buffer with unsaved text.
 * True when there is nothing unsaved or the user agreed to discard it.
 */
export function confirmDiscardUnsaved(): boolean {
  if (!useAppStore.getState().scriptContentDirty) return true;
  return window.confirm(t('editor.unsaved_warning'));
}
