// The store's shape: each slice's data and actions, and the whole they make. The slices and the
// store import it; it imports none of them, so no slice imports the file that imports it.
import type {
  AppSettings,
  CreateScheduleInput,
  MacroData,
  MacroEvent,
  MacroMeta,
  PlaybackProgress,
  Schedule,
  ScheduleFailed,
  ScriptData,
  ScriptMeta,
  ScriptProgress,
  TargetType,
} from '../../bridge/types';

// The library (library.ts)

/** The stored macros and scripts, the selection, and the edits of the selected item. */
export interface LibraryData {
  macros: MacroMeta[];
  selectedId: string | null;
  selectedMacro: MacroData | null;
  scripts: ScriptMeta[];
  selectedScriptId: string | null;
  selectedScript: ScriptData | null;
  selectionType: TargetType | null;
  scriptContentDirty: boolean;
  /** The selected script was deleted elsewhere while the editor held unsaved text. */
  selectedScriptGone: boolean;
  /** Counts the template image changes told by the native side; views that list images follow it. */
  imagesVersion: number;
}

export interface LibraryActions {
  loadList(): Promise<void>;
  selectMacro(id: string): Promise<void>;
  deleteMacro(id: string): Promise<void>;
  renameMacro(id: string, name: string): Promise<void>;
  duplicateMacro(id: string): Promise<void>;
  updateMacroEvent(id: string, index: number, event: MacroEvent): Promise<void>;
  insertMacroEvent(id: string, index: number, event: MacroEvent): Promise<void>;
  deleteMacroEvent(id: string, index: number): Promise<void>;
  deleteMacroEventRange(id: string, start: number, count: number): Promise<void>;
  moveMacroEvent(id: string, from: number, to: number): Promise<void>;
  loadScriptList(): Promise<void>;
  selectScript(id: string): Promise<void>;
  saveScript(name: string, content: string): Promise<void>;
  /** Pass only the parts that change; undefined ones are left as they are. */
  updateScript(id: string, name?: string, description?: string, content?: string): Promise<void>;
  duplicateScript(id: string): Promise<void>;
  setMacroFolder(id: string, folder: string | null): Promise<void>;
  /** Stores the description; the lists and the shown macro are not reloaded. */
  setMacroDescription(id: string, description: string): Promise<void>;
  setScriptFolder(id: string, folder: string | null): Promise<void>;
  deleteScript(id: string): Promise<void>;
  setScriptContentDirty(value: boolean): void;
  /** Settles once every script update sent so far has been answered, well or not. */
  scriptWritesDone(): Promise<void>;
  /**
   * After a change made elsewhere: the list of this kind, and the selected item. A selection that
   * is no longer listed goes, unless it is a script with unsaved text.
   */
  refreshItems(kind: TargetType): Promise<void>;
  /** Drops the unsaved text of a script deleted elsewhere, and with it the selection. */
  discardGoneScript(): void;
}

// The recording (recording.ts)

export interface RecordingData {
  isRecording: boolean;
  isRecordingPaused: boolean;
  /** The record key ended a recording in the focused main window; the Sidebar opens its name prompt. */
  pendingRecordingSave: boolean;
}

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

// The runs (runs.ts)

/** What runs: a macro or a script, one of each at a time. */
export type RunKind = TargetType;

/** How the execution log has a run that ended. */
export type RunStatus = 'ok' | 'stopped' | 'error';

export interface ProgressOf {
  macro: PlaybackProgress;
  script: ScriptProgress;
}

export interface Run<K extends RunKind = RunKind> {
  running: boolean;
  paused: boolean;
  progress: ProgressOf[K] | null;
  /** The item that runs (or ran last), whoever started it; null when it is not known. */
  itemId: string | null;
  /** How the last run of this kind ended and what it ran, once the native side said; a new object at every end. */
  ended: { status: RunStatus; itemId: string | null } | null;
}

export type Runs = { [K in RunKind]: Run<K> };

export interface RunsData {
  runs: Runs;
}

export interface RunsActions {
  /** Runs the item (the selection of that kind unless given); nothing when there is none. */
  startRun(kind: RunKind, speed?: number, loopCount?: number, id?: string): Promise<void>;
  /** Never fails: a failed stop is written to the console, and the run shows as ended all the same. */
  stopRun(kind: RunKind): Promise<void>;
  pauseRun(kind: RunKind): Promise<void>;
  resumeRun(kind: RunKind): Promise<void>;
  /** A run's progress; a run this window did not start (an MCP client's, a schedule's) shows from it. */
  runProgressed<K extends RunKind>(kind: K, progress: ProgressOf[K]): void;
  /**
   * The run's "…_stopped" event, its payload being the run's name: the run shows as ended and is
   * logged under that name with the status the native side gives it.
   */
  runEnded(kind: RunKind, payload: unknown): Promise<RunStatus>;
  /**
   * A run the native side started (a schedule's): shown at once, and taken back when the native
   * side says nothing of the kind runs (it ended before this window heard of it).
   */
  runStartedElsewhere(kind: RunKind, id: string): Promise<void>;
  /** Shows the runs going on now, for a page that connects during one. */
  followCurrentRuns(): Promise<void>;
}

// The settings (settings.ts)

export interface SettingsData {
  settings: AppSettings;
  /** The settings dialog is capturing a key for a hotkey; the main window's key handler leaves every key to it. */
  capturingHotkey: boolean;
}

export interface SettingsActions {
  loadSettings(): Promise<void>;
  setRecordHotkey(key: string): Promise<void>;
  setPlayHotkey(key: string): Promise<void>;
  setPauseHotkey(key: string): Promise<void>;
  setRelativeCoordsMode(enabled: boolean): Promise<void>;
  setMouseMoveInterval(ms: number): Promise<void>;
  setFindImageThreshold(threshold: number): Promise<void>;
  /** Fails only when the port is refused; a reload that fails afterwards leaves the shown settings as they were. */
  setMcpPort(port: number): Promise<void>;
  setCapturingHotkey(value: boolean): void;
}

// The schedules (schedules.ts)

export interface SchedulesData {
  schedules: Schedule[];
  /** The last failed start of each schedule since the page loaded, until it starts or is changed. */
  scheduleFailures: Record<string, ScheduleFailed>;
  /** The failure the page's notice shows, until dismissed. */
  scheduleNotice: ScheduleFailed | null;
}

export interface SchedulesActions {
  loadSchedules(): Promise<void>;
  scheduleFailed(failure: ScheduleFailed): void;
  scheduleStarted(id: string): void;
  dismissScheduleNotice(): void;
  createSchedule(input: CreateScheduleInput): Promise<void>;
  setScheduleEnabled(id: string, enabled: boolean): Promise<void>;
  deleteSchedule(id: string): Promise<void>;
}

/** What this window knows of the program; flags change by its own actions and by events. */
export type AppData = LibraryData & RecordingData & RunsData & SettingsData & SchedulesData;

/**
 * Every action awaits its commands in order; a failed command ends the action there and its
 * failure text reaches the caller unchanged (stopRun excepted).
 */
export type AppActions = LibraryActions & RecordingActions & RunsActions & SettingsActions & SchedulesActions;

export type AppStore = AppData & AppActions;
