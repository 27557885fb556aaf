import type { NativeEvents } from '@generated/events';

// The records that cross the bridge, in their JSON form.

export type MouseButton = 'left' | 'right' | 'middle';
export type TargetType = 'macro' | 'script';

export type MacroEvent =
  | { type: 'key_down'; delay: number; vk: number }
  | { type: 'key_up'; delay: number; vk: number }
  | { type: 'mouse_move'; delay: number; x: number; y: number }
  | { type: 'mouse_down'; delay: number; button: MouseButton }
  | { type: 'mouse_up'; delay: number; button: MouseButton }
  | { type: 'scroll'; delay: number; x: number; y: number; delta_x: number; delta_y: number }
  | { type: 'wait'; delay: number };

export interface MacroMeta {
  id: string;
  name: string;
  event_count: number;
  updated_at: string;
  folder: string | null;
}

export interface MacroData {
  version: number;
  id: string;
  name: string;
  description: string;
  created_at: string;
  updated_at: string;
  events: MacroEvent[];
  folder: string | null;
  /** [left, top] of the window the positions are relative to, or null for screen positions. */
  coord_origin: [number, number] | null;
}

export interface ScriptMeta {
  id: string;
  name: string;
  updated_at: string;
  folder: string | null;
}

export interface ScriptData {
  id: string;
  name: string;
  description: string;
  content: string;
  created_at: string;
  updated_at: string;
  folder: string | null;
}

export interface ParseError {
  line: number;
  message: string;
}

export interface AppSettings {
  record_hotkey: string;
  play_hotkey: string;
  pause_hotkey: string;
  find_image_threshold: number;
  mouse_move_interval_ms: number;
  use_relative_coords: boolean;
  mcp_port: number;
}

export type ScheduleTrigger =
  | { type: 'once'; run_at: string }
  | { type: 'interval'; interval_secs: number }
  | { type: 'window_focus'; title: string };

export interface Schedule {
  id: string;
  name: string;
  target_type: TargetType;
  target_id: string;
  trigger: ScheduleTrigger;
  speed: number;
  loop_count: number;
  enabled: boolean;
  created_at: string;
  last_run_at: string | null;
  next_run_at: string | null;
}

/** The argument record of "create_schedule"; the trigger's own field is given for its type. */
export interface CreateScheduleInput {
  name: string;
  target_type: TargetType;
  target_id: string;
  trigger_type: 'once' | 'interval' | 'window_focus';
  run_at?: string | null;
  interval_secs?: number | null;
  window_title?: string | null;
  speed: number;
  loop_count: number;
}

export interface LogEntry {
  id: string;
  name: string;
  target_type: TargetType;
  started_at: string;
  status: string;
}

export interface ImageEntry {
  name: string;
  filename: string;
}

export interface ExportResult {
  path: string;
  macro_count: number;
  script_count: number;
}

export interface ImportResult {
  macro_count: number;
  script_count: number;
  skipped: number;
}

export interface CursorPosition {
  x: number;
  y: number;
}

export interface PlatformSetupStatus {
  os: string;
  xdotool: boolean;
  wmctrl: boolean;
  notify_send: boolean;
  zenity_or_kdialog: boolean;
  accessibility_granted: boolean;
  needs_setup: boolean;
}

// Event payloads.
export interface PlaybackProgress {
  step_index: number;
  total: number;
  /** The id of the macro that plays. */
  id?: string;
}

export interface ScriptProgress {
  step: number;
  total: number;
  /** The id of the script that runs. */
  id?: string;
}

export interface ScheduleTriggered {
  schedule_id: string;
  target_type: TargetType;
  target_id: string;
  speed: number;
  loop_count: number;
}

/** A scheduled run that could not start ("schedule_failed"). */
export interface ScheduleFailed {
  schedule_id: string;
  name: string;
  /** target_missing: the schedule was switched off; start_failed: this run did not start. */
  reason: 'target_missing' | 'start_failed';
  message: string;
}

/**
 * Where the record key was pressed ("recording_toggle_requested"): the label of the program's window
 * that had the keyboard, null for none of them. The event's payload is null where the shell cannot tell.
 */
export interface RecordKeyPress {
  window: string | null;
}

/** A run going on now, as "current_runs" gives it; `id` and `name` are null until its starter named it. */
export interface RunNow {
  id: string | null;
  name: string | null;
  paused: boolean;
}

export interface CurrentRuns {
  macro: RunNow | null;
  script: RunNow | null;
}

/** The stores whose changes the page is told of ("data_changed"). */
export type DataStore = 'macros' | 'scripts' | 'images' | 'schedules';

/** The native events and their payloads, from the event list (src/commands/bridge_table.json). */
export type { NativeEvents } from '@generated/events';

/** Events the shell sends to the one window concerned. */
export interface WindowEvents {
  'window://resized': { width: number; height: number };
  'updater://progress':
    | { event: 'Started'; contentLength: number | null }
    | { event: 'Progress'; chunkLength: number }
    | { event: 'Finished' };
}

export type EventName = keyof NativeEvents | keyof WindowEvents;
export type EventPayload<E extends EventName> = E extends keyof NativeEvents
  ? NativeEvents[E]
  : E extends keyof WindowEvents
    ? WindowEvents[E]
    : never;

export interface UpdateInfo {
  version: string;
  body: string | null;
  date: string | null;
  /** False where the program cannot replace itself: a package installed it. */
  canInstall?: boolean;
}
