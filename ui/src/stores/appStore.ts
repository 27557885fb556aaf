import { create } from 'zustand';
import { createLibrarySlice, initialLibrary, type LibraryActions, type LibraryData } from './app/library';
import { createRecordingSlice, initialRecording, type RecordingActions, type RecordingData } from './app/recording';
import { createRunsSlice, initialRuns, RUN_KINDS, withRun, type RunsActions, type RunsData } from './app/runs';
import { createSchedulesSlice, initialSchedules, type SchedulesActions, type SchedulesData } from './app/schedules';
import { createSettingsSlice, initialSettings, type SettingsActions, type SettingsData } from './app/settings';

export { ReloadAfterSaveError } from './app/recording';
export { DEFAULT_SETTINGS } from './app/settings';
export { RUN_KINDS, runningKind, withRun, type Run, type RunKind, type Runs, type RunStatus } from './app/runs';
export { selectedIdOf } from './app/library';

/** What this window knows of the program; flags change by its own actions and by events. */
export type AppData = LibraryData & RecordingData & RunsData & SettingsData & SchedulesData;

export const initialAppData: AppData = {
  ...initialLibrary,
  ...initialRecording,
  ...initialRuns,
  ...initialSettings,
  ...initialSchedules,
};

/**
 * Every action awaits its commands in order; a failed command ends the action there and its
 * failure text reaches the caller unchanged (stopRun excepted).
 */
export type AppActions = LibraryActions & RecordingActions & RunsActions & SettingsActions & SchedulesActions;

export type AppStore = AppData & AppActions;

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
