// Generated from src/commands/bridge_table.json by generate_bridge_table.py; do not edit.
import type { DataStore, PlaybackProgress, RecordKeyPress, ScheduleFailed, ScheduleTriggered, ScriptProgress } from '../bridge/types';

/** The native events and their payloads. */
export interface NativeEvents {
  playback_progress: PlaybackProgress;
  /** The macro's name. */
  playback_stopped: string;
  script_progress: ScriptProgress;
  /** One PRINT line. */
  script_print: string;
  /** The script's name. */
  script_stopped: string;
  recording_cancelled: null;
  recording_paused_changed: boolean;
  /** Where the record key was pressed, where the shell can tell. */
  recording_toggle_requested: RecordKeyPress | null;
  playback_toggle_requested: null;
  pause_toggle_requested: null;
  schedule_triggered: ScheduleTriggered;
  /** A scheduled run that could not start. */
  schedule_failed: ScheduleFailed;
  /** The text the page shows. */
  mcp_port_error: string;
  /** A store's contents changed, whoever changed them. */
  data_changed: DataStore;
}

/** Every native event name, in the list's order. */
export const NATIVE_EVENTS = [
  'playback_progress',
  'playback_stopped',
  'script_progress',
  'script_print',
  'script_stopped',
  'recording_cancelled',
  'recording_paused_changed',
  'recording_toggle_requested',
  'playback_toggle_requested',
  'pause_toggle_requested',
  'schedule_triggered',
  'schedule_failed',
  'mcp_port_error',
  'data_changed',
] as const satisfies readonly (keyof NativeEvents)[];
