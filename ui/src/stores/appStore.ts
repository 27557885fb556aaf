import { create } from 'zustand';
import { errorText } from '../bridge/bridge';
import * as cmd from '../bridge/commands';
import { useLanguageStore } from './languageStore';
import type {
  AppSettings,
  CreateScheduleInput,
  MacroData,
  MacroEvent,
  MacroMeta,
  PlaybackProgress,
  Schedule,
  ScriptData,
  ScriptMeta,
  ScriptProgress,
} from '../bridge/types';

/**
 * The recording is stored, but the list or the new macro could not be loaded afterwards; the
 * message is that failure's text.
 */
export class ReloadAfterSaveError extends Error {}

export const DEFAULT_SETTINGS: AppSettings = {
  record_hotkey: 'F9',
  play_hotkey: 'F5',
  pause_hotkey: 'F6',
  find_image_threshold: 0.85,
  mouse_move_interval_ms: 0,
  use_relative_coords: false,
  mcp_port: 39000,
};

/** What this window knows of the program; flags change by its own actions and by events. */
export interface AppData {
  macros: MacroMeta[];
  selectedId: string | null;
  selectedMacro: MacroData | null;
  isRecording: boolean;
  isRecordingPaused: boolean;
  isPlaying: boolean;
  isPaused: boolean;
  playbackProgress: PlaybackProgress | null;
  /** The macro this window started playing, while it plays; null when the player is unknown. */
  playingMacroId: string | null;
  /** The record key ended a recording in the focused main window; the Sidebar opens its name prompt. */
  pendingRecordingSave: boolean;
  settings: AppSettings;
  scripts: ScriptMeta[];
  selectedScriptId: string | null;
  selectedScript: ScriptData | null;
  isScriptRunning: boolean;
  isScriptPaused: boolean;
  scriptProgress: ScriptProgress | null;
  /** The script this window started running, while it runs; null when the run is unknown. */
  runningScriptId: string | null;
  selectionType: 'macro' | 'script' | null;
  scriptContentDirty: boolean;
  schedules: Schedule[];
}

export const initialAppData: AppData = {
  macros: [],
  selectedId: null,
  selectedMacro: null,
  isRecording: false,
  isRecordingPaused: false,
  isPlaying: false,
  isPaused: false,
  playbackProgress: null,
  playingMacroId: null,
  pendingRecordingSave: false,
  settings: DEFAULT_SETTINGS,
  scripts: [],
  selectedScriptId: null,
  selectedScript: null,
  isScriptRunning: false,
  isScriptPaused: false,
  scriptProgress: null,
  runningScriptId: null,
  selectionType: null,
  scriptContentDirty: false,
  schedules: [],
};

/**
 * Every action awaits its commands in order; a failed command ends the action there and its
 * failure text reaches the caller unchanged (stopPlayback and stopScript excepted).
 */
export interface AppActions {
  loadList(): Promise<void>;
  selectMacro(id: string): Promise<void>;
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
  startPlayback(speed?: number, loopCount?: number): Promise<void>;
  stopPlayback(): Promise<void>;
  pausePlayback(): Promise<void>;
  resumePlayback(): Promise<void>;
  deleteMacro(id: string): Promise<void>;
  renameMacro(id: string, name: string): Promise<void>;
  duplicateMacro(id: string): Promise<void>;
  updateMacroEvent(id: string, index: number, event: MacroEvent): Promise<void>;
  insertMacroEvent(id: string, index: number, event: MacroEvent): Promise<void>;
  deleteMacroEvent(id: string, index: number): Promise<void>;
  deleteMacroEventRange(id: string, start: number, count: number): Promise<void>;
  moveMacroEvent(id: string, from: number, to: number): Promise<void>;
  loadSettings(): Promise<void>;
  setRecordHotkey(key: string): Promise<void>;
  setPlayHotkey(key: string): Promise<void>;
  setPauseHotkey(key: string): Promise<void>;
  setRelativeCoordsMode(enabled: boolean): Promise<void>;
  loadScriptList(): Promise<void>;
  selectScript(id: string): Promise<void>;
  saveScript(name: string, content: string): Promise<void>;
  /** Pass only the parts that change; undefined ones are left as they are. */
  updateScript(id: string, name?: string, description?: string, content?: string): Promise<void>;
  runScript(speed?: number, loopCount?: number): Promise<void>;
  stopScript(): Promise<void>;
  pauseScript(): Promise<void>;
  resumeScript(): Promise<void>;
  duplicateScript(id: string): Promise<void>;
  setMacroFolder(id: string, folder: string | null): Promise<void>;
  setScriptFolder(id: string, folder: string | null): Promise<void>;
  deleteScript(id: string): Promise<void>;
  loadSchedules(): Promise<void>;
  createSchedule(input: CreateScheduleInput): Promise<void>;
  setScheduleEnabled(id: string, enabled: boolean): Promise<void>;
  deleteSchedule(id: string): Promise<void>;

  setRecordingPaused(value: boolean): void;
  setPlaying(value: boolean): void;
  setProgress(value: PlaybackProgress | null): void;
  setScriptRunning(value: boolean): void;
  setScriptProgress(value: ScriptProgress | null): void;
  setScriptContentDirty(value: boolean): void;
}

export type AppStore = AppData & AppActions;

export const useAppStore = create<AppStore>()((set, get) => {
  // Each selection request takes a new number; an answer that arrives after a newer request was
  // made is dropped. While a request is pending, a reload after an edit is made only for the item
  // it asks for.
  let selection = 0;
  let pending: string | null = null;
  const macroKey = (id: string) => `macro:${id}`;
  const scriptKey = (id: string) => `script:${id}`;

  const lang = () => useLanguageStore.getState().lang;

  const request = async <T>(seq: number, load: Promise<T>, apply: (item: T) => void) => {
    try {
      const item = await load;
      if (seq === selection) apply(item);
    } finally {
      if (seq === selection) pending = null;
    }
  };

  const applyMacro = (id: string, seq: number) =>
    request(seq, cmd.loadMacro(id), (macro) =>
      set({
        selectedId: id,
        selectedMacro: macro,
        selectionType: 'macro',
        selectedScriptId: null,
        selectedScript: null,
      }),
    );

  const applyScript = (id: string, seq: number) =>
    request(seq, cmd.loadScript(id), (script) =>
      set({
        selectedScriptId: id,
        selectedScript: script,
        selectionType: 'script',
        selectedId: null,
        selectedMacro: null,
      }),
    );

  const select = (key: string) => {
    pending = key;
    return ++selection;
  };

  /** Whether the item is the selection, or the one a pending request asks for. */
  const isWanted = (key: string, selected: boolean) => (pending !== null ? pending === key : selected);

  // After a delete: the selection goes when it is that item, and a pending request for it is dropped.
  const forget = (key: string, selected: boolean, clear: Partial<AppData>) => {
    if (pending === key) {
      selection++;
      pending = null;
    }
    if (selected) set({ ...clear, selectionType: null });
  };

  // An edited macro replaces the shown one only while that macro is still the selection.
  const editedMacro = (id: string, macro: MacroData) => {
    if (get().selectedId === id) set({ selectedMacro: macro });
  };

  const reloadSettings = async () => {
    set({ settings: await cmd.getSettings() });
  };

  const reloadSchedules = async () => {
    set({ schedules: await cmd.listSchedules() });
  };

  // A command, then a reload of what it changed.
  const then =
    <A extends unknown[]>(send: (...args: A) => Promise<unknown>, reload: () => Promise<void>) =>
    async (...args: A) => {
      await send(...args);
      await reload();
    };

  return {
    ...initialAppData,

    async loadList() {
      set({ macros: await cmd.listMacros() });
    },
    selectMacro(id) {
      return applyMacro(id, select(macroKey(id)));
    },
    async startRecording() {
      await cmd.startRecording();
      set({ isRecording: true, isRecordingPaused: false, selectedMacro: null });
    },
    async stopRecordingPending() {
      await cmd.stopRecordingPending();
      set({ isRecording: false, isRecordingPaused: false });
    },
    async stopRecording(name, select = true) {
      const macro = await cmd.stopRecording(name);
      set({ isRecording: false, isRecordingPaused: false });
      try {
        await get().loadList();
        if (select) await get().selectMacro(macro.id);
      } catch (e) {
        throw new ReloadAfterSaveError(errorText(e));
      }
    },
    async cancelRecording() {
      await cmd.cancelRecording();
      set({ isRecording: false, isRecordingPaused: false });
    },
    async pauseRecording() {
      await cmd.pauseRecording();
      set({ isRecordingPaused: true });
    },
    async resumeRecording() {
      await cmd.resumeRecording();
      set({ isRecordingPaused: false });
    },
    async startPlayback(speed = 1, loopCount = 1) {
      const id = get().selectedId;
      if (id === null) return;
      await cmd.startPlayback(id, speed, loopCount);
      set({ isPlaying: true, playbackProgress: null, playingMacroId: id });
    },
    async stopPlayback() {
      try {
        await cmd.stopPlayback();
      } catch (e) {
        console.error('stopPlayback error:', e);
      }
      set({ isPlaying: false, isPaused: false, playbackProgress: null, playingMacroId: null });
    },
    async pausePlayback() {
      await cmd.pausePlayback();
      set({ isPaused: true });
    },
    async resumePlayback() {
      await cmd.resumePlayback();
      set({ isPaused: false });
    },
    async deleteMacro(id) {
      await cmd.deleteMacro(id);
      forget(macroKey(id), get().selectedId === id, { selectedId: null, selectedMacro: null });
      await get().loadList();
    },
    async renameMacro(id, name) {
      await cmd.renameMacro(id, name);
      await get().loadList();
      if (isWanted(macroKey(id), get().selectedId === id)) await applyMacro(id, selection);
    },
    async duplicateMacro(id) {
      await cmd.duplicateMacro(id, lang());
      await get().loadList();
    },
    async updateMacroEvent(id, index, event) {
      editedMacro(id, await cmd.updateMacroEvent(id, index, event));
    },
    async insertMacroEvent(id, index, event) {
      editedMacro(id, await cmd.insertMacroEvent(id, index, event));
      await get().loadList();
    },
    async deleteMacroEvent(id, index) {
      editedMacro(id, await cmd.deleteMacroEvent(id, index));
      await get().loadList();
    },
    async deleteMacroEventRange(id, start, count) {
      editedMacro(id, await cmd.deleteMacroEventsRange(id, start, count));
      await get().loadList();
    },
    async moveMacroEvent(id, from, to) {
      editedMacro(id, await cmd.moveMacroEvent(id, from, to));
    },
    loadSettings: reloadSettings,
    setRecordHotkey: then(cmd.setRecordHotkey, reloadSettings),
    setPlayHotkey: then(cmd.setPlayHotkey, reloadSettings),
    setPauseHotkey: then(cmd.setPauseHotkey, reloadSettings),
    setRelativeCoordsMode: then(cmd.setRelativeCoordsMode, reloadSettings),
    async loadScriptList() {
      set({ scripts: await cmd.listScripts() });
    },
    selectScript(id) {
      return applyScript(id, select(scriptKey(id)));
    },
    async saveScript(name, content) {
      const script = await cmd.saveScript(name, content);
      await get().loadScriptList();
      await get().selectScript(script.id);
    },
    async updateScript(id, name, description, content) {
      await cmd.updateScript(id, name, description, content);
      await get().loadScriptList();
      if (isWanted(scriptKey(id), get().selectedScriptId === id)) await applyScript(id, selection);
    },
    async runScript(speed = 1, loopCount = 1) {
      const id = get().selectedScriptId;
      if (id === null) return;
      // Shown as started at once; undone when the start fails.
      set({ isScriptRunning: true, runningScriptId: id });
      try {
        await cmd.runScript(id, speed, loopCount);
      } catch (e) {
        set({ isScriptRunning: false, runningScriptId: null });
        throw e;
      }
    },
    async stopScript() {
      try {
        await cmd.stopScript();
      } catch (e) {
        console.error('stopScript error:', e);
      }
      set({ isScriptPaused: false, isScriptRunning: false, runningScriptId: null });
    },
    async pauseScript() {
      await cmd.pauseScript();
      set({ isScriptPaused: true });
    },
    async resumeScript() {
      await cmd.resumeScript();
      set({ isScriptPaused: false });
    },
    async duplicateScript(id) {
      await cmd.duplicateScript(id, lang());
      await get().loadScriptList();
    },
    setMacroFolder: then(cmd.setMacroFolder, () => get().loadList()),
    setScriptFolder: then(cmd.setScriptFolder, () => get().loadScriptList()),
    async deleteScript(id) {
      await cmd.deleteScript(id);
      forget(scriptKey(id), get().selectedScriptId === id, {
        selectedScriptId: null,
        selectedScript: null,
      });
      await get().loadScriptList();
    },
    loadSchedules: reloadSchedules,
    createSchedule: then(cmd.createSchedule, reloadSchedules),
    setScheduleEnabled: then(cmd.setScheduleEnabled, reloadSchedules),
    deleteSchedule: then(cmd.deleteSchedule, reloadSchedules),

    setRecordingPaused: (value) => set({ isRecordingPaused: value }),
    setPlaying: (value) => set({ isPlaying: value }),
    setProgress: (value) => set({ playbackProgress: value }),
    setScriptRunning: (value) => set({ isScriptRunning: value }),
    setScriptProgress: (value) => set({ scriptProgress: value }),
    setScriptContentDirty: (value) => set({ scriptContentDirty: value }),
  };
});

// A run that ended, however its end was learnt, no longer names what it ran.
useAppStore.subscribe((state, prev) => {
  const ended: Partial<AppData> = {};
  if (prev.isPlaying && !state.isPlaying && state.playingMacroId !== null) ended.playingMacroId = null;
  if (prev.isScriptRunning && !state.isScriptRunning && state.runningScriptId !== null) ended.runningScriptId = null;
  if (Object.keys(ended).length > 0) useAppStore.setState(ended);
});
