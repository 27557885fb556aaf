import { create } from 'zustand';
import { errorText } from '../../bridge/bridge';

/**
 * Whether the Sidebar's name prompt for a stopped recording is open. While it is, the native side
 * still holds the recorded events, so the record hotkey must not start another recording.
 * `dropped` counts the reports that the recording it names was thrown away elsewhere.
 */
export const useRecordingNamePrompt = create<{ open: boolean; dropped: number }>()(() => ({
  open: false,
  dropped: 0,
}));

export function isRecordingNamePromptOpen(): boolean {
  return useRecordingNamePrompt.getState().open;
}

/** The native side threw a recording away; an open prompt has nothing left to save. */
export function recordingDroppedElsewhere(): void {
  const s = useRecordingNamePrompt.getState();
  if (s.open) useRecordingNamePrompt.setState({ dropped: s.dropped + 1 });
}

/**
 * The native refusal of stop_recording and cancel_recording when the recording was already saved
 * or discarded (by the other window, or an earlier answer).
 */
export const NO_RECORDING_HELD = '記録中または保存待ちの記録がありません';

export function isNoRecordingHeld(failure: unknown): boolean {
  return errorText(failure) === NO_RECORDING_HELD;
}
