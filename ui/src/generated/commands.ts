// Generated from src/commands/bridge_table.json by generate_bridge_table.py; do not edit.
// One wrapper per native command: it builds the argument object and returns the bridge's promise.
import { invoke } from '../bridge/bridge';
import type {
  AppSettings,
  CreateScheduleInput,
  CurrentRuns,
  CursorPosition,
  ExportResult,
  ImageEntry,
  ImportResult,
  LogEntry,
  MacroData,
  MacroEvent,
  MacroMeta,
  ParseError,
  PlatformSetupStatus,
  Schedule,
  ScriptData,
  ScriptMeta,
  TargetType,
} from '../bridge/types';

// Macros
export const listMacros = () =>
  invoke<MacroMeta[]>('list_macros');
export const loadMacro = (id: string) =>
  invoke<MacroData>('load_macro', { id });
export const renameMacro = (id: string, name: string) =>
  invoke<MacroData>('rename_macro', { id, name });
export const setMacroDescription = (id: string, description: string) =>
  invoke<null>('set_macro_description', { id, description });
/** A null folder takes the macro out of its folder. */
export const setMacroFolder = (id: string, folder: string | null) =>
  invoke<null>('set_macro_folder', { id, folder });
export const duplicateMacro = (id: string, lang: string) =>
  invoke<MacroData>('duplicate_macro', { id, lang });
export const deleteMacro = (id: string) =>
  invoke<null>('delete_macro', { id });
export const macroToScript = (id: string) =>
  invoke<string>('macro_to_script', { id });

// Macro steps
export const updateMacroEvent = (id: string, index: number, event: MacroEvent) =>
  invoke<MacroData>('update_macro_event', { id, index, event });
export const insertMacroEvent = (id: string, index: number, event: MacroEvent) =>
  invoke<MacroData>('insert_macro_event', { id, index, event });
export const deleteMacroEvent = (id: string, index: number) =>
  invoke<MacroData>('delete_macro_event', { id, index });
export const deleteMacroEventsRange = (id: string, start: number, count: number) =>
  invoke<MacroData>('delete_macro_events_range', { id, start, count });
export const moveMacroEvent = (id: string, from: number, to: number) =>
  invoke<MacroData>('move_macro_event', { id, from, to });

// Recording
export const startRecording = () =>
  invoke<null>('start_recording');
export const stopRecordingPending = () =>
  invoke<null>('stop_recording_pending');
export const stopRecording = (name: string) =>
  invoke<MacroData>('stop_recording', { name });
export const cancelRecording = () =>
  invoke<null>('cancel_recording');
export const pauseRecording = () =>
  invoke<null>('pause_recording');
export const resumeRecording = () =>
  invoke<null>('resume_recording');
export const isRecording = () =>
  invoke<boolean>('is_recording');
export const isRecordingPaused = () =>
  invoke<boolean>('is_recording_paused');

// Playback
export const isPlaying = () =>
  invoke<boolean>('is_playing');
/** loopCount 0 plays endlessly. */
export const startPlayback = (id: string, speed: number = 1, loopCount: number = 1) =>
  invoke<null>('start_playback', { id, speed, loopCount });
export const stopPlayback = () =>
  invoke<null>('stop_playback');
export const pausePlayback = () =>
  invoke<null>('pause_playback');
export const resumePlayback = () =>
  invoke<null>('resume_playback');

// Scripts
export const listScripts = () =>
  invoke<ScriptMeta[]>('list_scripts');
export const loadScript = (id: string) =>
  invoke<ScriptData>('load_script', { id });
export const saveScript = (name: string, content: string) =>
  invoke<ScriptData>('save_script', { name, content });
/** Only the parts given change; undefined ones are left out of the call. */
export const updateScript = (id: string, name?: string, description?: string, content?: string) =>
  invoke<ScriptData>('update_script', { id, name, description, content });
export const setScriptFolder = (id: string, folder: string | null) =>
  invoke<null>('set_script_folder', { id, folder });
export const duplicateScript = (id: string, lang: string) =>
  invoke<ScriptData>('duplicate_script', { id, lang });
export const deleteScript = (id: string) =>
  invoke<null>('delete_script', { id });
export const validateScript = (content: string) =>
  invoke<ParseError[]>('validate_script', { content });
/** loopCount 0 runs endlessly. */
export const runScript = (id: string, speed: number = 1, loopCount: number = 1) =>
  invoke<null>('run_script', { id, speed, loopCount });
export const stopScript = () =>
  invoke<null>('stop_script');
export const pauseScript = () =>
  invoke<null>('pause_script');
export const resumeScript = () =>
  invoke<null>('resume_script');
export const isScriptRunning = () =>
  invoke<boolean>('is_script_running');

// Settings
export const getSettings = () =>
  invoke<AppSettings>('get_settings');
export const setRecordHotkey = (key: string) =>
  invoke<null>('set_record_hotkey', { key });
export const setPlayHotkey = (key: string) =>
  invoke<null>('set_play_hotkey', { key });
export const setPauseHotkey = (key: string) =>
  invoke<null>('set_pause_hotkey', { key });
export const setRelativeCoordsMode = (enabled: boolean) =>
  invoke<null>('set_relative_coords_mode', { enabled });
export const setMouseMoveInterval = (ms: number) =>
  invoke<null>('set_mouse_move_interval', { ms });
export const setFindImageThreshold = (threshold: number) =>
  invoke<null>('set_find_image_threshold', { threshold });
export const setMcpPort = (port: number) =>
  invoke<null>('set_mcp_port', { port });
export const getMcpToken = () =>
  invoke<string>('get_mcp_token');

// Schedules
export const listSchedules = () =>
  invoke<Schedule[]>('list_schedules');
export const createSchedule = (input: CreateScheduleInput) =>
  invoke<Schedule>('create_schedule', { input });
export const setScheduleEnabled = (id: string, enabled: boolean) =>
  invoke<null>('set_schedule_enabled', { id, enabled });
export const deleteSchedule = (id: string) =>
  invoke<null>('delete_schedule', { id });

// Template images
export const listImages = () =>
  invoke<ImageEntry[]>('list_images');
export const getImageBase64 = (name: string) =>
  invoke<string>('get_image_base64', { name });
export const deleteImage = (name: string) =>
  invoke<null>('delete_image', { name });
export const captureScreenBase64 = () =>
  invoke<string>('capture_screen_base64');
export const saveImageRegion = (pngBase64: string, cropX: number, cropY: number, cropW: number, cropH: number, name: string) =>
  invoke<null>('save_image_region', { pngBase64, cropX, cropY, cropW, cropH, name });
export const getCursorPos = () =>
  invoke<CursorPosition>('get_cursor_pos');

// Execution log
export const addLogEntry = (name: string, targetType: TargetType, status: string) =>
  invoke<null>('add_log_entry', { name, targetType, status });
export const listLogEntries = (limit: number = 100) =>
  invoke<LogEntry[]>('list_log_entries', { limit });
export const clearLogEntries = () =>
  invoke<null>('clear_log_entries');
/** How the ended run of this kind and name ended, by the native side's rule; null when it is not known. */
export const takeRunStatus = (targetType: TargetType, name: string) =>
  invoke<'ok' | 'stopped' | 'error' | null>('take_run_status', { targetType, name });
/** What runs now, per kind (null when nothing of it runs), so a page that connects during a run shows it. */
export const currentRuns = () =>
  invoke<CurrentRuns>('current_runs');

// Backup
/** null when the save dialog was cancelled. */
export const exportData = () =>
  invoke<ExportResult | null>('export_data');
/** null when the open dialog was cancelled. */
export const importData = (mode: 'merge' | 'replace') =>
  invoke<ImportResult | null>('import_data', { mode });

// Windows and platform
export const openMiniPlayer = () =>
  invoke<null>('open_mini_player');
export const closeMiniPlayer = () =>
  invoke<null>('close_mini_player');
export const startMiniPlayerDrag = () =>
  invoke<null>('start_mini_player_drag');
export const checkPlatformSetup = () =>
  invoke<PlatformSetupStatus>('check_platform_setup');
export const openAccessibilitySettings = () =>
  invoke<null>('open_accessibility_settings');
