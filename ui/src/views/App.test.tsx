import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAppStore, type AppData } from '../stores/appStore';
import { useLanguageStore } from '../stores/languageStore';
import { SYNC_CHANNEL } from '../stores/windowSync';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { macro, macroMeta, runs, script, scriptMeta } from '../test/fixtures';
import { resetStores } from '../test/resetStores';
import { App } from './App';
import { PRINT_LOG_LIMIT, usePrintLog } from './printLog';
import { useRecordingNamePrompt } from './sidebar/recordingPrompt';

// The panes of other views stand in by their props, so these tests see only what App does.
vi.mock('./sidebar/Sidebar', () => ({ Sidebar: () => <aside data-view="sidebar" /> }));
vi.mock('./HistoryView', () => ({ HistoryView: () => <div data-view="history" /> }));
vi.mock('./ControlBar', () => ({
  ControlBar: (p: { showHistory: boolean; onToggleHistory: () => void }) => (
    <button type="button" data-view="control-bar" onClick={p.onToggleHistory}>
      {p.showHistory ? 'editor' : 'history'}
    </button>
  ),
}));
vi.mock('./EditorPane', () => ({
  EditorPane: (p: { scriptPrintLog?: string[]; onClearPrintLog: () => void }) => (
    <button type="button" data-view="editor-pane" onClick={p.onClearPrintLog}>
      {(p.scriptPrintLog ?? []).join('|')}
    </button>
  ),
}));

const EVENTS = [
  'playback_progress',
  'playback_stopped',
  'pause_toggle_requested',
  'recording_paused_changed',
  'recording_cancelled',
  'recording_toggle_requested',
  'playback_toggle_requested',
  'script_progress',
  'script_print',
  'script_stopped',
  'mcp_port_error',
  'schedule_triggered',
  'schedule_failed',
  'data_changed',
];

const set = (data: Partial<AppData>) => useAppStore.setState(data);
const store = () => useAppStore.getState();
const setCapturingHotkey = (value: boolean) => store().setCapturingHotkey(value);

async function renderMain(bridge: FakeBridge = installFakeBridge()) {
  const view = render(<App isMiniPlayer={false} />);
  await waitFor(() => expect(bridge.isReady()).toBe(true));
  await flush();
  bridge.clearCalls();
  return { bridge, ...view };
}

const logged = (bridge: FakeBridge) => bridge.calls.filter((c) => c.cmd === 'add_log_entry').map((c) => c.args);
const sent = (bridge: FakeBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

/** Sends an event and lets what it started settle. */
async function emit(bridge: FakeBridge, event: string, payload?: unknown) {
  await act(async () => {
    bridge.emit(event, payload);
    await flush();
  });
}

let focused = false;
beforeEach(() => {
  focused = false;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});

describe('start-up', () => {
  it('applies the stored appearance, loads the four lists and shows the layout', async () => {
    localStorage.setItem('velistra_theme_preset', 'light');
    resetStores();
    const bridge = installFakeBridge()
      .answer('list_macros', [macroMeta('a')])
      .fail('list_scripts', 'x');
    render(<App isMiniPlayer={false} />);
    expect(document.documentElement.style.getPropertyValue('--bg-app')).toBe('#f0f2f5');
    expect(bridge.commandNames()).toEqual([
      'list_macros',
      'list_scripts',
      'get_settings',
      'list_schedules',
      'current_runs',
    ]);
    await waitFor(() => expect(store().macros).toHaveLength(1));
    expect(store().scripts).toEqual([]);
    for (const view of ['titlebar', 'sidebar', 'control-bar', 'editor-pane']) {
      expect(document.querySelector(`[data-view="${view}"]`)).toBeInTheDocument();
    }
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows a run that was going on when the page connected, as it is', async () => {
    await renderMain(
      installFakeBridge().answer('current_runs', { macro: null, script: { id: 's', name: 'S', paused: true } }),
    );
    expect(store().runs.script).toMatchObject({ running: true, paused: true, itemId: 's' });
    expect(store().runs.macro.running).toBe(false);
  });

  it('does not bring back a run that ended while it was asking', async () => {
    const answer = deferred();
    const bridge = installFakeBridge().answer('current_runs', () => answer.promise);
    await renderMain(bridge);
    await emit(bridge, 'script_stopped', 'S');
    await act(async () => answer.resolve({ macro: null, script: { id: 's', name: 'S', paused: false } }));
    expect(store().runs.script.running).toBe(false);
  });

  it("draws no title bar of its own under the system's frame of a browser's app window", async () => {
    await renderMain(installFakeBridge({ shell: 'browser' }));
    expect(document.querySelector('[data-view="titlebar"]')).toBeNull();
    expect(document.querySelector('[data-view="sidebar"]')).toBeInTheDocument();
  });

  it('unmounting undoes every subscription', async () => {
    const { bridge, unmount } = await renderMain();
    for (const event of EVENTS) expect(bridge.listenerCount(event)).toBe(1);
    unmount();
    for (const event of EVENTS) expect(bridge.listenerCount(event)).toBe(0);
  });

  it('undoes the subscriptions already made when taken down before all are made', async () => {
    const bridge = installFakeBridge();
    const { unmount } = render(<App isMiniPlayer={false} />);
    await Promise.resolve();
    unmount();
    await flush();
    expect(bridge.subscriptions.length).toBeLessThan(EVENTS.length);
    for (const event of EVENTS) expect(bridge.listenerCount(event)).toBe(0);
    expect(bridge.isReady()).toBe(false);
  });

  it('subscribes in the given order, and hears an event sent before the page was ready', async () => {
    const bridge = installFakeBridge();
    bridge.emit('mcp_port_error', 'port busy');
    render(<App isMiniPlayer={false} />);
    await waitFor(() => expect(bridge.isReady()).toBe(true));
    expect(bridge.subscriptions.filter((e) => !e.includes('://'))).toEqual(EVENTS);
    expect(await screen.findByRole('alert')).toHaveTextContent('⚠ port busy');
  });

  it('shows the mini player alone in the mini player window', () => {
    const bridge = installFakeBridge({ label: 'mini_player' });
    render(<App isMiniPlayer />);
    expect(document.querySelector('[data-view="main"]')).toBeNull();
    expect(document.querySelector('[data-view="mini-player"]')).toBeInTheDocument();
    expect(bridge.commandNames()).not.toContain('list_macros');
  });
});

describe('run ends', () => {
  it.each([
    ['the sent name, not the selection', 'Sent', 'Sent'],
    ['the selected macro for an empty name', '', 'Selected'],
    ['the selected macro for a payload that is no text', 42, 'Selected'],
  ])('a macro run is logged under %s', async (_, payload, name) => {
    const { bridge } = await renderMain();
    set({
      selectedId: 'a',
      selectedMacro: macro('a', 'Selected'),
      ...runs({ macro: { running: true, paused: true } }),
    });
    await emit(bridge, 'playback_stopped', payload);
    expect(logged(bridge)).toEqual([{ name, targetType: 'macro', status: 'ok' }]);
    expect(store().runs.macro).toMatchObject({ running: false, paused: false, progress: null });
  });

  it('falls back to the listed name of the selection, then to "?"', async () => {
    const { bridge } = await renderMain();
    set({ selectedScriptId: 's', scripts: [scriptMeta('s', 'Listed')] });
    await emit(bridge, 'script_stopped', '');
    set({ selectedScriptId: null });
    await emit(bridge, 'script_stopped', null);
    expect(logged(bridge).map((a) => a!.name)).toEqual(['Listed', '?']);
  });

  it('resets the run flags even when the log entry cannot be written', async () => {
    const bridge = installFakeBridge().fail('add_log_entry', 'ログの書き込みに失敗しました');
    await renderMain(bridge);
    set(runs({ script: { running: true, paused: true, progress: { step: 1, total: 3 } } }));
    await emit(bridge, 'script_stopped', 'S');
    expect(store().runs.script).toMatchObject({ running: false, paused: false, progress: null });
  });

  // However a run ended, the native side knows; the page logs what it says.
  it.each([
    ['finished', 'ok'],
    ['stopped by this window', 'stopped'],
    ['stopped by the mini player', 'stopped'],
    ['stopped by the play hotkey', 'stopped'],
    ['stopped by an MCP client', 'stopped'],
    ['stopped by a signal', 'stopped'],
    ['failed at run time', 'error'],
    ['of an end the native side cannot name', null],
  ])('a run %s is logged as the native side says (%s), for both kinds', async (_, status) => {
    const { bridge } = await renderMain();
    bridge.answer('take_run_status', status);
    await emit(bridge, 'playback_stopped', 'M');
    await emit(bridge, 'script_stopped', 'S');
    expect(sent(bridge, 'take_run_status')).toEqual([
      { targetType: 'macro', name: 'M' },
      { targetType: 'script', name: 'S' },
    ]);
    expect(logged(bridge).map((a) => [a!.name, a!.targetType, a!.status])).toEqual([
      ['M', 'macro', status ?? 'ok'],
      ['S', 'script', status ?? 'ok'],
    ]);
  });

  it('shows a run it did not start from its progress, so the pause key pauses it', async () => {
    const { bridge } = await renderMain();
    await emit(bridge, 'playback_progress', { step_index: 0, total: 2 });
    expect(store().runs.macro).toMatchObject({ running: true, progress: { step_index: 0, total: 2 } });
    await emit(bridge, 'pause_toggle_requested');
    expect(bridge.calls.map((c) => c.cmd)).toContain('pause_playback');
    await emit(bridge, 'script_progress', { step: 1, total: 3 });
    expect(store().runs.script).toMatchObject({ running: true, progress: { step: 1, total: 3 } });
  });
});

describe('the mini player window', () => {
  it("takes its pause of a run this window shows, and tells it of this window's pauses", async () => {
    await renderMain();
    const mini = new BroadcastChannel(SYNC_CHANNEL);
    const heard: unknown[] = [];
    mini.onmessage = (e) => heard.push(e.data);
    try {
      mini.postMessage({ type: 'paused', kind: 'macro', paused: true }); // no macro runs here: ignored
      set(runs({ script: { running: true } }));
      mini.postMessage({ type: 'paused', kind: 'script', paused: true });
      await waitFor(() => expect(store().runs.script.paused).toBe(true));
      expect(store().runs.macro.paused).toBe(false);
      set(runs({ macro: { running: true } }));
      await act(() => store().pauseRun('macro'));
      await waitFor(() => expect(heard).toContainEqual({ type: 'paused', kind: 'macro', paused: true }));
    } finally {
      mini.close();
    }
  });
});

describe('events', () => {
  it('follows progress, the recording pause and a cancelled recording', async () => {
    const { bridge } = await renderMain();
    await emit(bridge, 'playback_progress', { step_index: 2, total: 5 });
    await emit(bridge, 'script_progress', { step: 1, total: 4 });
    set({ isRecording: true });
    await emit(bridge, 'recording_paused_changed', true);
    expect(store()).toMatchObject({
      runs: { macro: { progress: { step_index: 2, total: 5 } }, script: { progress: { step: 1, total: 4 } } },
      isRecordingPaused: true,
    });
    await emit(bridge, 'recording_cancelled', null);
    expect(store()).toMatchObject({ isRecording: false, isRecordingPaused: false });
    expect(bridge.calls).toEqual([]);
    // An open name prompt hears that its recording is gone.
    expect(useRecordingNamePrompt.getState().dropped).toBe(0);
    act(() => useRecordingNamePrompt.setState({ open: true }));
    await emit(bridge, 'recording_cancelled', null);
    expect(useRecordingNamePrompt.getState().dropped).toBe(1);
  });

  it('shows the macro of before the recording again once the recording is cancelled', async () => {
    const bridge = installFakeBridge().answer('load_macro', macro('a'));
    await renderMain(bridge);
    set({ isRecording: true, selectedId: 'a', selectionType: 'macro', selectedMacro: null });
    await emit(bridge, 'recording_cancelled', null);
    expect(bridge.calls).toEqual([{ cmd: 'load_macro', args: { id: 'a' } }]);
    expect(store()).toMatchObject({ isRecording: false, selectedId: 'a', selectionType: 'macro' });
    expect(store().selectedMacro?.id).toBe('a');
  });

  it('keeps every printed line for the print console, the newest ones past the limit', async () => {
    const { bridge } = await renderMain();
    await emit(bridge, 'script_print', 'one');
    await emit(bridge, 'script_print', 'two');
    expect(usePrintLog.getState().lines).toEqual(['one', 'two']);
    usePrintLog.setState({ lines: Array.from({ length: PRINT_LOG_LIMIT }, (_, i) => `l${i}`) });
    await emit(bridge, 'script_print', 'last');
    const { lines } = usePrintLog.getState();
    expect([lines.length, lines[0], lines.at(-1)]).toEqual([PRINT_LOG_LIMIT, 'l1', 'last']);
  });

  it('shows the port error banner until dismissed; a second error replaces the text', async () => {
    const { bridge } = await renderMain();
    await emit(bridge, 'mcp_port_error', 'MCPサーバーのポート39000が使用中です。');
    await emit(bridge, 'mcp_port_error', 'MCPサーバーのポート39001が使用中です。');
    expect(screen.getByRole('alert')).toHaveTextContent(/^⚠ MCPサーバーのポート39001が使用中です。✕$/);
    fireEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  describe('hotkey events while another window has the focus', () => {
    it.each([
      ['nothing selected', {}, []],
      ['a macro selected', { selectedId: 'a' }, [['start_playback', { id: 'a', speed: 1, loopCount: 1 }]]],
      [
        'a script selected',
        { selectedId: null, selectedScriptId: 's', selectionType: 'script' as const },
        [['run_script', { id: 's', speed: 1, loopCount: 1 }]],
      ],
      ['a playback running', { selectedId: 'a', ...runs({ macro: { running: true } }) }, [['stop_playback', {}]]],
      ['a script running', { selectedScriptId: 's', ...runs({ script: { running: true } }) }, [['stop_script', {}]]],
    ])('play with %s', async (_, before, sent) => {
      const { bridge } = await renderMain();
      set(before);
      await emit(bridge, 'playback_toggle_requested', null);
      expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual(sent);
    });

    it.each([
      [{ macro: { running: true } }, 'pause_playback', { macro: { paused: true } }],
      [{ macro: { running: true, paused: true } }, 'resume_playback', { macro: { paused: false } }],
      [{ script: { running: true } }, 'pause_script', { script: { paused: true } }],
      [{ script: { running: true, paused: true } }, 'resume_script', { script: { paused: false } }],
    ])('pause with %o sends %s', async (before, command, after) => {
      const { bridge } = await renderMain();
      set(runs(before));
      await emit(bridge, 'pause_toggle_requested', null);
      expect(bridge.commandNames()).toEqual([command]);
      expect(store().runs).toMatchObject(after);
    });

    it('record starts a recording, and a second press stores it under an automatic name', async () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date(2025, 0, 15, 14, 30, 5));
      try {
        for (const [lang, name] of [
          ['ja', 'マクロ_2025115143005'],
          ['en', 'Macro_115202523005PM'],
        ]) {
          useLanguageStore.setState({ lang });
          const bridge = installFakeBridge().answer('stop_recording', macro('n', name));
          const { unmount } = await renderMain(bridge);
          await emit(bridge, 'recording_toggle_requested', null);
          expect(store().isRecording).toBe(true);
          await emit(bridge, 'recording_toggle_requested', null);
          expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
            ['start_recording', {}],
            ['stop_recording_pending', {}],
            ['stop_recording', { name }],
            ['list_macros', {}],
            ['load_macro', { id: 'n' }],
          ]);
          expect(store()).toMatchObject({ isRecording: false, selectedId: 'n', pendingRecordingSave: false });
          unmount();
        }
      } finally {
        vi.useRealTimers();
      }
    });

    it('shows a failed store of the recording in the print console', async () => {
      const bridge = installFakeBridge().fail('stop_recording', '録画の保存に失敗しました');
      await renderMain(bridge);
      set({ isRecording: true });
      await emit(bridge, 'recording_toggle_requested', null);
      expect(usePrintLog.getState().lines).toEqual(['[ERROR] Stop Recording: 録画の保存に失敗しました']);
    });
  });

  describe('the focus rule', () => {
    it('ignores the hotkey events while the page has the focus and can name the keys', async () => {
      const { bridge } = await renderMain();
      focused = true;
      set({ selectedId: 'a' });
      for (const event of ['recording_toggle_requested', 'playback_toggle_requested']) await emit(bridge, event, null);
      set(runs({ macro: { running: true } }));
      await emit(bridge, 'pause_toggle_requested', null);
      expect(bridge.calls).toEqual([]);
    });

    it('acts on the events for keys the page cannot name, focused or not', async () => {
      const bridge = installFakeBridge().answer('get_settings', {
        ...store().settings,
        record_hotkey: 'PAUSE',
        play_hotkey: 'SHIFT',
        pause_hotkey: 'CAPSLOCK',
      });
      await renderMain(bridge);
      await waitFor(() => expect(store().settings.record_hotkey).toBe('PAUSE'));
      focused = true;
      set({ selectedId: 'a' });
      await emit(bridge, 'playback_toggle_requested', null);
      await emit(bridge, 'pause_toggle_requested', null);
      await emit(bridge, 'recording_toggle_requested', null);
      expect(bridge.commandNames()).toEqual(['start_playback', 'pause_playback', 'start_recording']);
    });

    it('ignores the events while the settings dialog captures a key in the focused window', async () => {
      const bridge = installFakeBridge().answer('get_settings', { ...store().settings, record_hotkey: 'PAUSE' });
      await renderMain(bridge);
      await waitFor(() => expect(store().settings.record_hotkey).toBe('PAUSE'));
      focused = true;
      setCapturingHotkey(true);
      await emit(bridge, 'recording_toggle_requested', null);
      expect(bridge.calls).toEqual([]);
    });
  });

  describe('schedule_triggered', () => {
    const triggered = { schedule_id: 'x', target_type: 'macro', target_id: 'm', speed: 2, loop_count: 3 };

    // The scheduler starts the run natively; the page shows it at once and the schedules' new times.
    it('shows the scheduled run at once, before its first progress', async () => {
      const bridge = installFakeBridge().answer('current_runs', {
        macro: { id: 'm', name: 'M', paused: false },
        script: null,
      });
      await renderMain(bridge);
      set({ selectedId: 'other', selectionType: 'macro' });
      await emit(bridge, 'schedule_triggered', triggered);
      expect(store().runs.macro).toMatchObject({ running: true, itemId: 'm', progress: null });
      expect(bridge.commandNames()).toEqual(['current_runs', 'list_schedules']);
      expect(store().selectedId).toBe('other');
      // Its progress keeps it shown as that item's.
      await emit(bridge, 'playback_progress', { step_index: 0, total: 2, id: 'm' });
      expect(store().runs.macro).toMatchObject({ running: true, itemId: 'm' });
    });

    it('takes the run back when it had ended before the page heard of it', async () => {
      const { bridge } = await renderMain();
      await emit(bridge, 'schedule_triggered', triggered);
      expect(store().runs.macro.running).toBe(false);
      expect(sent(bridge, 'start_playback')).toEqual([]);
    });
  });

  describe('schedule_failed', () => {
    // Said on the page until dismissed or until the schedule starts; the list shows the change.
    it.each([
      ['target_missing', 'Schedule "nightly" was turned off because its target no longer exists'],
      ['start_failed', 'Schedule "nightly" could not start: 行 1: 不明なコマンドです: X'],
    ])('shows %s in a notice and reloads the schedules', async (reason, text) => {
      const { bridge } = await renderMain();
      const failure = { schedule_id: 'x', name: 'nightly', reason, message: '行 1: 不明なコマンドです: X' };
      await emit(bridge, 'schedule_failed', failure);
      expect(bridge.commandNames()).toEqual(['list_schedules']);
      const notice = document.querySelector('[data-banner=schedule]')!;
      expect(notice).toHaveTextContent(`⚠ ${text}`);
      expect(store().scheduleFailures.x).toEqual(failure);

      await emit(bridge, 'schedule_triggered', {
        schedule_id: 'x',
        target_type: 'script',
        target_id: 's',
        speed: 1,
        loop_count: 1,
      });
      expect(document.querySelector('[data-banner=schedule]')).toBeNull();
      expect(store().scheduleFailures).toEqual({});
    });

    it('is dismissed with its close button', async () => {
      const { bridge } = await renderMain();
      await emit(bridge, 'schedule_failed', { schedule_id: 'x', name: 'n', reason: 'target_missing', message: '' });
      await act(async () => {
        fireEvent.click(within(document.querySelector<HTMLElement>('[data-banner=schedule]')!).getByRole('button'));
      });
      expect(document.querySelector('[data-banner=schedule]')).toBeNull();
    });
  });
});

describe('key handler', () => {
  const press = (code: string, mods: Partial<KeyboardEventInit> = {}) =>
    !fireEvent.keyDown(document.body, { code, ...mods }); // true when the default was suppressed

  it.each([
    ['the record key starts a recording', 'F9', {}, {}, ['start_recording']],
    ['the play key plays the selected macro once', 'F5', {}, { selectedId: 'a' }, ['start_playback']],
    ['the play key stops a playback', 'F5', {}, runs({ macro: { running: true } }), ['stop_playback']],
    ['the play key does nothing during a recording', 'F5', {}, { isRecording: true, selectedId: 'a' }, []],
    ['the play key does nothing with nothing selected', 'F5', {}, {}, []],
    ['the pause key pauses a script', 'F6', {}, runs({ script: { running: true } }), ['pause_script']],
    [
      'the pause key leaves a recording to the native side',
      'F6',
      {},
      { isRecording: true, ...runs({ macro: { running: true } }) },
      [],
    ],
  ])('%s', async (_, code, mods, before, sent) => {
    const { bridge } = await renderMain();
    set(before);
    expect(press(code, mods)).toBe(true);
    await act(flush);
    expect(bridge.commandNames()).toEqual(sent);
  });

  it("leaves the hotkeys to the native hook's events in a browser's app window", async () => {
    // A played-back record key reaches the page as a real key would; only the hook tells them apart.
    const { bridge } = await renderMain(installFakeBridge({ shell: 'browser' }));
    focused = true;
    set({ selectedId: 'a' });
    expect(['F9', 'F5', 'F6'].map((code) => press(code))).toEqual([true, true, true]);
    await act(flush);
    expect(bridge.calls).toEqual([]);
    await emit(bridge, 'recording_toggle_requested', null);
    await emit(bridge, 'recording_toggle_requested', null);
    await emit(bridge, 'playback_toggle_requested', null);
    expect(bridge.commandNames().slice(0, 2)).toEqual(['start_recording', 'stop_recording_pending']);
    expect(bridge.commandNames()).toContain('start_playback');
  });

  // The page never sees the record key there: where it was pressed comes with the event, else from the focus.
  it.each([
    ['browser', { window: 'main' }, false, 'prompt'],
    ['browser', { window: null }, true, 'automatic'],
    ['browser', { window: 'mini_player' }, false, 'automatic'],
    ['browser', null, true, 'prompt'],
    ['browser', null, false, 'automatic'],
    [undefined, { window: 'main' }, false, 'automatic'],
  ] as const)(
    'in the %s shell, the record key at %o (focus %s) during a recording: %s name',
    async (shell, where, hasFocus, ends) => {
      const bridge = installFakeBridge({ shell }).answer('stop_recording', macro('n', 'auto'));
      await renderMain(bridge);
      set({ isRecording: true });
      focused = hasFocus;
      await emit(bridge, 'recording_toggle_requested', where);
      await act(flush);
      const names = bridge.commandNames().filter((c) => c.startsWith('stop_recording'));
      if (ends === 'prompt') {
        expect(names).toEqual(['stop_recording_pending']);
        expect(store().pendingRecordingSave).toBe(true);
      } else {
        expect(names).toEqual(['stop_recording_pending', 'stop_recording']);
      }
    },
  );

  it('takes a key with another modifier for another key', async () => {
    const { bridge } = await renderMain();
    expect(press('F9', { ctrlKey: true })).toBe(false);
    await act(flush);
    expect(bridge.calls).toEqual([]);
  });

  it('plays the selected script once at speed 1, whatever else is selected', async () => {
    const { bridge } = await renderMain();
    set({ selectedScriptId: 's', selectedScript: script('s'), selectionType: 'script' });
    press('F5');
    await act(flush);
    expect(bridge.calls).toEqual([{ cmd: 'run_script', args: { id: 's', speed: 1, loopCount: 1 } }]);
  });

  it('ends a recording by opening the name prompt, without waiting for the native answer', async () => {
    const pending = deferred();
    const bridge = installFakeBridge().answer('stop_recording_pending', () => pending.promise);
    await renderMain(bridge);
    set({ isRecording: true });
    press('F9');
    expect(store().pendingRecordingSave).toBe(true);
    expect(bridge.commandNames()).toEqual(['stop_recording_pending']);
    press('F9'); // the prompt is on its way: no new recording
    await act(async () => pending.resolve(null));
    expect(bridge.commandNames()).toEqual(['stop_recording_pending']);
  });

  it('starts no recording while the name prompt of the last one is open, by key or by hotkey event', async () => {
    const { bridge } = await renderMain();
    act(() => useRecordingNamePrompt.setState({ open: true }));
    expect(press('F9')).toBe(true);
    await emit(bridge, 'recording_toggle_requested', null);
    expect(bridge.calls).toEqual([]);
    act(() => useRecordingNamePrompt.setState({ open: false }));
    press('F9');
    await act(flush);
    expect(bridge.commandNames()).toEqual(['start_recording']);
  });

  it('follows the stored hotkeys, pause before record before play when they share a key', async () => {
    const bridge = installFakeBridge().answer('get_settings', {
      ...store().settings,
      record_hotkey: 'Ctrl+K',
      play_hotkey: 'Ctrl+K',
      pause_hotkey: 'F9',
    });
    await renderMain(bridge);
    await waitFor(() => expect(store().settings.pause_hotkey).toBe('F9'));
    set(runs({ macro: { running: true } }));
    press('F9');
    press('KeyK', { ctrlKey: true });
    await act(flush);
    expect(bridge.commandNames()).toEqual(['pause_playback', 'start_recording']);
  });

  it('keeps F11 from the web view, and leaves every key alone while a hotkey is captured', async () => {
    const { bridge } = await renderMain();
    expect(press('F11')).toBe(true);
    expect(press('KeyA')).toBe(false);
    setCapturingHotkey(true);
    expect(press('F9')).toBe(false);
    expect(press('F11')).toBe(false);
    await act(flush);
    expect(bridge.calls).toEqual([]);
  });

  it('is removed when the view goes', async () => {
    const { bridge, unmount } = await renderMain();
    unmount();
    press('F9');
    await flush();
    expect(bridge.calls).toEqual([]);
  });
});

describe('layout', () => {
  // jsdom has no pointer events; a mouse event with a pointer id serves the divider.
  beforeAll(() => {
    if (typeof window.PointerEvent === 'undefined') {
      class PointerEventStandIn extends MouseEvent {
        readonly pointerId: number;
        constructor(type: string, init: PointerEventInit = {}) {
          super(type, init);
          this.pointerId = init.pointerId ?? 1;
        }
      }
      Object.defineProperty(window, 'PointerEvent', { value: PointerEventStandIn, configurable: true });
    }
  });

  it.each([
    [null, 224],
    ['300', 300],
    ['100', 160],
    ['9999', 400],
    ['wide', 224],
  ])('a stored sidebar width of %j shows %i pixels', async (stored, width) => {
    if (stored !== null) localStorage.setItem('velistra_sidebar_width', stored);
    await renderMain();
    expect(document.querySelector<HTMLElement>('[data-pane="sidebar"]')!.style.width).toBe(`${width}px`);
  });

  it('dragging the divider changes the width within 160..400 and stores it', async () => {
    await renderMain();
    const divider = document.querySelector('[data-resizer]')!;
    const pane = document.querySelector<HTMLElement>('[data-pane="sidebar"]')!;
    fireEvent.pointerDown(divider, { clientX: 224, buttons: 1 });
    fireEvent.pointerMove(divider, { clientX: 274, buttons: 1 });
    expect([pane.style.width, localStorage.getItem('velistra_sidebar_width')]).toEqual(['274px', '274']);
    fireEvent.pointerMove(divider, { clientX: 1000, buttons: 0 }); // no button: ignored
    fireEvent.pointerMove(divider, { clientX: 900, buttons: 1 });
    expect([pane.style.width, localStorage.getItem('velistra_sidebar_width')]).toEqual(['400px', '400']);
    fireEvent.pointerMove(divider, { clientX: 0, buttons: 1 });
    expect(pane.style.width).toBe('160px');
  });

  it('a new selection brings the editor back in place of the history', async () => {
    await renderMain();
    const shown = () => (document.querySelector('[data-view="history"]') ? 'history' : 'editor');
    fireEvent.click(screen.getByText('history'));
    expect(shown()).toBe('history');
    act(() => set({ selectedId: 'b', selectionType: 'macro' }));
    expect(shown()).toBe('editor');
    fireEvent.click(screen.getByText('history'));
    act(() => set({ selectedId: null, selectedScriptId: 's', selectionType: 'script' }));
    expect(shown()).toBe('editor');
  });

  it('hands the print log to the editor, whose clear empties it', async () => {
    const { bridge } = await renderMain();
    await emit(bridge, 'script_print', 'a');
    await emit(bridge, 'script_print', 'b');
    const editor = document.querySelector('[data-view="editor-pane"]')!;
    expect(editor).toHaveTextContent('a|b');
    fireEvent.click(editor);
    expect(usePrintLog.getState().lines).toEqual([]);
    expect(editor).toHaveTextContent(/^$/);
  });
});

afterEach(() => {
  setCapturingHotkey(false);
});
