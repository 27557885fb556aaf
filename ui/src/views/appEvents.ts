import { t } from '../i18n';
import { errorText, inBrowserShell, listenAll, on, ready, type Unlisten } from '../bridge/bridge';
import { runningKind, selectedIdOf, useAppStore, type AppStore } from '../stores/appStore';
import { defaultMacroName } from '../stores/defaultNames';
import { followDataChange } from '../stores/dataChanges';
import { useLanguageStore } from '../stores/languageStore';
import type { AppSettings, RecordKeyPress } from '../bridge/types';
import { canNameHotkey, matchesHotkey } from '../shared/hotkeys';
import { ERROR_PREFIX } from './printLog';
import { isRecordingNamePromptOpen, recordingDroppedElsewhere } from './sidebar/recordingPrompt';
import { restoreMacroAfterRecording } from './sidebar/selection';

// The main window's reactions to the native events and to the three hotkeys. Each reads the store
// once at its start; failures of what a hotkey starts are not shown (the store keeps its state).

const state = () => useAppStore.getState();
const quietly = (p: Promise<unknown>) => {
  p.catch(() => {});
};

/** Pause or resume the running macro, else the running script; nothing during a recording. */
function togglePause(s: AppStore): void {
  const kind = runningKind(s);
  if (s.isRecording || kind === null) return;
  quietly(s.runs[kind].paused ? s.resumeRun(kind) : s.pauseRun(kind));
}

/** Stop what runs, else run the selection once at speed 1; nothing during a recording. */
function togglePlay(s: AppStore): void {
  const kind = runningKind(s);
  if (kind !== null) quietly(s.stopRun(kind));
  else if (s.isRecording) return;
  else if (s.selectionType === 'script' && selectedIdOf(s, 'script') !== null) quietly(s.startRun('script', 1, 1));
  else if (selectedIdOf(s, 'macro') !== null) quietly(s.startRun('macro', 1, 1));
}

// While the recording's name prompt is about to open or is open, the native side still holds the
// recorded events: the record key starts nothing.
const promptPending = (s: AppStore) => s.pendingRecordingSave || isRecordingNamePromptOpen();

/** The main page's key handler: the three hotkeys, and F11 kept from the web view. */
export function handleKeyDown(e: KeyboardEvent): void {
  const s = state();
  if (s.capturingHotkey) return;
  // A browser's app window cannot tell the program's own synthesised keys from the user's; the
  // native hook can, and its "*_requested" events act for every real press there.
  const acts = !inBrowserShell();
  const { pause_hotkey, record_hotkey, play_hotkey } = s.settings;
  if (matchesHotkey(e, pause_hotkey)) {
    e.preventDefault();
    if (acts) togglePause(s);
  } else if (matchesHotkey(e, record_hotkey)) {
    e.preventDefault();
    if (!acts || promptPending(s)) return;
    if (s.isRecording) {
      quietly(s.stopRecordingPending());
      useAppStore.setState({ pendingRecordingSave: true });
    } else {
      quietly(s.startRecording());
    }
  } else if (matchesHotkey(e, play_hotkey)) {
    e.preventDefault();
    if (acts) togglePlay(s);
  } else if (e.code === 'F11') {
    e.preventDefault();
  }
}

/**
 * A "*_requested" event is the native side's report of a hotkey press. While this page has the
 * focus its key handler has already acted on the key, unless it cannot name that key or the page
 * is in a browser's app window.
 */
function handledByPage(setting: keyof Pick<AppSettings, 'record_hotkey' | 'play_hotkey' | 'pause_hotkey'>): boolean {
  if (!document.hasFocus()) return false;
  const s = state();
  return s.capturingHotkey || (!inBrowserShell() && canNameHotkey(s.settings[setting]));
}

/**
 * Whether the record key was pressed in this (the main) window, in a browser's app window, whose
 * page never sees the key: the native side says so where it can, the page's focus says it otherwise.
 * Elsewhere the page's own key handler has seen a press in its window.
 */
function pressedInThisWindow(where: RecordKeyPress | null): boolean {
  if (!inBrowserShell()) return false;
  if (where !== null && typeof where === 'object' && 'window' in where) return where.window === 'main';
  return document.hasFocus();
}

async function stopRecordingUnderAutomaticName(sink: AppEventSink): Promise<void> {
  const s = state();
  try {
    await s.stopRecordingPending();
    await s.stopRecording(defaultMacroName(useLanguageStore.getState().lang));
  } catch (e) {
    sink.appendPrint(`${ERROR_PREFIX}${t('recording.stop')}: ${errorText(e)}`);
  }
}

export interface AppEventSink {
  appendPrint(line: string): void;
  setPortError(message: string): void;
}

/** The subscriptions, in order; the shell is told once they are all in place. */
export function subscribeAppEvents(sink: AppEventSink): Unlisten {
  return listenAll(
    [
      // A run this window did not start (an MCP client's, a schedule's) shows from its progress.
      on('playback_progress', (e) => state().runProgressed('macro', e.payload)),
      on('playback_stopped', (e) => void state().runEnded('macro', e.payload)),
      on('pause_toggle_requested', () => {
        if (!handledByPage('pause_hotkey')) togglePause(state());
      }),
      on('recording_paused_changed', (e) => {
        if (typeof e.payload === 'boolean') state().setRecordingPaused(e.payload);
      }),
      on('recording_cancelled', () => {
        recordingDroppedElsewhere();
        useAppStore.setState({ isRecording: false, isRecordingPaused: false });
        void restoreMacroAfterRecording();
      }),
      on('recording_toggle_requested', (e) => {
        if (handledByPage('record_hotkey')) return;
        const s = state();
        if (!s.isRecording) {
          if (!promptPending(s)) quietly(s.startRecording());
        } else if (pressedInThisWindow(e.payload)) {
          // As the page's own key handler does: the name prompt.
          if (!promptPending(s)) {
            quietly(s.stopRecordingPending());
            useAppStore.setState({ pendingRecordingSave: true });
          }
        } else {
          void stopRecordingUnderAutomaticName(sink);
        }
      }),
      on('playback_toggle_requested', () => {
        if (!handledByPage('play_hotkey')) togglePlay(state());
      }),
      on('script_progress', (e) => state().runProgressed('script', e.payload)),
      on('script_print', (e) => {
        sink.appendPrint(typeof e.payload === 'string' ? e.payload : errorText(e.payload));
      }),
      on('script_stopped', (e) => void state().runEnded('script', e.payload)),
      on('mcp_port_error', (e) => sink.setPortError(typeof e.payload === 'string' ? e.payload : errorText(e.payload))),
      // The scheduler has started the run: it shows at once; the schedule's times have moved on.
      on('schedule_triggered', (e) => {
        state().scheduleStarted(e.payload.schedule_id);
        const { target_type: kind, target_id: id } = e.payload;
        if ((kind === 'macro' || kind === 'script') && typeof id === 'string') {
          quietly(state().runStartedElsewhere(kind, id));
        }
        quietly(state().loadSchedules());
      }),
      // Said on the page, not only in the program's output: a start that failed, a schedule
      // switched off because its target is gone.
      on('schedule_failed', (e) => {
        state().scheduleFailed(e.payload);
        quietly(state().loadSchedules());
      }),
      // What others store (an MCP client, a schedule, the other window) shows here as it changes.
      on('data_changed', (e) => void followDataChange(e.payload)),
    ],
    ready,
  );
}
