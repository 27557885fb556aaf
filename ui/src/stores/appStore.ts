import { create } from 'zustand';
import { createLibrarySlice, initialLibrary } from './app/library';
import { createRecordingSlice, initialRecording } from './app/recording';
import { createRunsSlice, initialRuns, RUN_KINDS, withRun } from './app/runs';
import { createSchedulesSlice, initialSchedules } from './app/schedules';
import { createSettingsSlice, initialSettings } from './app/settings';
import type { AppData, AppStore } from './app/types';

export { ReloadAfterSaveError } from './app/recording';
export { DEFAULT_SETTINGS } from './app/settings';
export { RUN_KINDS, runningKind, withRun } from './app/runs';
export type { AppActions, AppData, AppStore, Run, RunKind, Runs, RunStatus } from './app/types';
export { selectedIdOf } from './app/library';

export const initialAppData: AppData = {
  ...initialLibrary,
  ...initialRecording,
  ...initialRuns,
  ...initialSettings,
  ...initialSchedules,
};

export const useAppStore = create<AppStore>()((...a) => ({
  ...initialAppData,
  ...createLibrarySlice(...a),
  ...createRecordingSlice(...a),
  ...createRunsSlice(...a),
  ...createSettingsSlice(...a),
  ...createSchedulesSlice(...a),
}));

// A run that ended, however its end was learnt, no longer names what it ran.
useAppStore.subscribe((state, prev) => {
  let runs = state.runs;
  for (const kind of RUN_KINDS) {
    if (prev.runs[kind].running && !runs[kind].running && runs[kind].itemId !== null) {
      runs = withRun(runs, kind, { itemId: null });
    }
  }
  if (runs !== state.runs) useAppStore.setState({ runs });
});
