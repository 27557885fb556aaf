import type { StateCreator } from 'zustand';
import { errorText } from '../../bridge/bridge';
import * as cmd from '../../bridge/commands';
import type { AppStore, RecordingActions, RecordingData } from './types';

/**
 * The recording is stored, but the list or the new macro could not be loaded afterwards; the
 * message is that failure's text.
 */
export class ReloadAfterSaveError extends Error {}

export const initialRecording: RecordingData = {
  isRecording: false,
  isRecordingPaused: false,
  pendingRecordingSave: false,
};

const ended: Partial<RecordingData> = { isRecording: false, isRecordingPaused: false };

export const createRecordingSlice: StateCreator<AppStore, [], [], RecordingActions> = (set, get) => ({
  async startRecording() {
    await cmd.startRecording();
    set({ isRecording: true, isRecordingPaused: false, selectedMacro: null });
  },
  async stopRecordingPending() {
    await cmd.stopRecordingPending();
    set(ended);
  },
  async stopRecording(name, select = true) {
    const macro = await cmd.stopRecording(name);
    set(ended);
    try {
      await get().loadList();
      if (select) await get().selectMacro(macro.id);
    } catch (e) {
      throw new ReloadAfterSaveError(errorText(e));
    }
  },
  async cancelRecording() {
    await cmd.cancelRecording();
    set(ended);
  },
  async pauseRecording() {
    await cmd.pauseRecording();
    set({ isRecordingPaused: true });
  },
  async resumeRecording() {
    await cmd.resumeRecording();
    set({ isRecordingPaused: false });
  },
  setRecordingPaused: (value) => set({ isRecordingPaused: value }),
});
