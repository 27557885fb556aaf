import type { StateCreator } from 'zustand';
import { errorText } from '../../bridge/bridge';
import * as cmd from '../../bridge/commands';
import type { AppStore } from '../appStore';

/**
 * The recording is stored, but the list or the new macro could not be loaded afterwards; the
 * message is that failure's text.
 */
export class ReloadAfterSaveError extends Error {}

export interface RecordingData {
  isRecording: boolean;
  isRecordingPaused: boolean;
  /** The record key ended a recording in the focused main window; the Sidebar opens its name prompt. */
  pendingRecordingSave: boolean;
}

export const initialRecording: RecordingData = {
  isRecording: false,
  isRecordingPaused: false,
  pendingRecordingSave: false,
};

export interface RecordingActions {
  startRecording(): Promise<void>;
  stopRecordingPending(): Promise<void>;
  /**
   * Stores the recording; `select` false keeps the current selection instead of the new macro.
   * A failure after the store rejects with a ReloadAfterSaveError.
   */
  stopRecording(name: string, select?: boolean): Promise<void>;
  cancelRecording(): Promise<void>;
  pauseRecording(): Promise<void>;
  resumeRecording(): Promise<void>;
  setRecordingPaused(value: boolean): void;
}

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
