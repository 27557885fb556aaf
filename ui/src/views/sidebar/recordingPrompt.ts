import { create } from 'zustand';

/**
 * Whether the Sidebar's name prompt for a stopped recording is open. While it is, the native side
 * still holds the recorded events, so the record hotkey must not start another recording.
 */
export const useRecordingNamePrompt = create<{ open: boolean }>()(() => ({ open: false }));

export function isRecordingNamePromptOpen(): boolean {
  return useRecordingNamePrompt.getState().open;
}
