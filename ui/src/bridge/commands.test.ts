import { describe, expect, it } from 'vitest';
import { installFakeBridge, NATIVE_COMMANDS } from '../test/fakeBridge';
import * as cmd from './commands';
import type { CreateScheduleInput, MacroEvent } from './types';

const ev: MacroEvent = { type: 'mouse_move', delay: 16, x: 10, y: -4 };
const schedule: CreateScheduleInput = {
  name: 'nightly',
  target_type: 'script',
  target_id: 's1',
  trigger_type: 'interval',
  interval_secs: 600,
  speed: 1,
  loop_count: 2,
};

// wrapper, call, command sent, argument object sent
const CASES: [keyof typeof cmd, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['listMacros', () => cmd.listMacros(), 'list_macros', {}],
  ['loadMacro', () => cmd.loadMacro('m1'), 'load_macro', { id: 'm1' }],
  ['renameMacro', () => cmd.renameMacro('m1', 'New'), 'rename_macro', { id: 'm1', name: 'New' }],
  [
    'setMacroDescription',
    () => cmd.setMacroDescription('m1', 'd'),
    'set_macro_description',
    { id: 'm1', description: 'd' },
  ],
  ['setMacroFolder', () => cmd.setMacroFolder('m1', 'work'), 'set_macro_folder', { id: 'm1', folder: 'work' }],
  ['duplicateMacro', () => cmd.duplicateMacro('m1', 'ja'), 'duplicate_macro', { id: 'm1', lang: 'ja' }],
  ['deleteMacro', () => cmd.deleteMacro('m1'), 'delete_macro', { id: 'm1' }],
  ['macroToScript', () => cmd.macroToScript('m1'), 'macro_to_script', { id: 'm1' }],
  [
    'updateMacroEvent',
    () => cmd.updateMacroEvent('m1', 2, ev),
    'update_macro_event',
    { id: 'm1', index: 2, event: ev },
  ],
  [
    'insertMacroEvent',
    () => cmd.insertMacroEvent('m1', 0, ev),
    'insert_macro_event',
    { id: 'm1', index: 0, event: ev },
  ],
  ['deleteMacroEvent', () => cmd.deleteMacroEvent('m1', 3), 'delete_macro_event', { id: 'm1', index: 3 }],
  [
    'deleteMacroEventsRange',
    () => cmd.deleteMacroEventsRange('m1', 1, 4),
    'delete_macro_events_range',
    { id: 'm1', start: 1, count: 4 },
  ],
  ['moveMacroEvent', () => cmd.moveMacroEvent('m1', 5, 0), 'move_macro_event', { id: 'm1', from: 5, to: 0 }],
  ['startRecording', () => cmd.startRecording(), 'start_recording', {}],
  ['stopRecordingPending', () => cmd.stopRecordingPending(), 'stop_recording_pending', {}],
  ['stopRecording', () => cmd.stopRecording('Rec'), 'stop_recording', { name: 'Rec' }],
  ['cancelRecording', () => cmd.cancelRecording(), 'cancel_recording', {}],
  ['pauseRecording', () => cmd.pauseRecording(), 'pause_recording', {}],
  ['resumeRecording', () => cmd.resumeRecording(), 'resume_recording', {}],
  ['isRecording', () => cmd.isRecording(), 'is_recording', {}],
  ['isRecordingPaused', () => cmd.isRecordingPaused(), 'is_recording_paused', {}],
  ['isPlaying', () => cmd.isPlaying(), 'is_playing', {}],
  ['startPlayback', () => cmd.startPlayback('m1', 2.5, 0), 'start_playback', { id: 'm1', speed: 2.5, loopCount: 0 }],
  ['stopPlayback', () => cmd.stopPlayback(), 'stop_playback', {}],
  ['pausePlayback', () => cmd.pausePlayback(), 'pause_playback', {}],
  ['resumePlayback', () => cmd.resumePlayback(), 'resume_playback', {}],
  ['listScripts', () => cmd.listScripts(), 'list_scripts', {}],
  ['loadScript', () => cmd.loadScript('s1'), 'load_script', { id: 's1' }],
  ['saveScript', () => cmd.saveScript('S', 'WAIT 1'), 'save_script', { name: 'S', content: 'WAIT 1' }],
  [
    'updateScript',
    () => cmd.updateScript('s1', 'N', 'D', 'C'),
    'update_script',
    { id: 's1', name: 'N', description: 'D', content: 'C' },
  ],
  ['setScriptFolder', () => cmd.setScriptFolder('s1', 'f'), 'set_script_folder', { id: 's1', folder: 'f' }],
  ['duplicateScript', () => cmd.duplicateScript('s1', 'en'), 'duplicate_script', { id: 's1', lang: 'en' }],
  ['deleteScript', () => cmd.deleteScript('s1'), 'delete_script', { id: 's1' }],
  ['validateScript', () => cmd.validateScript('KEY'), 'validate_script', { content: 'KEY' }],
  ['runScript', () => cmd.runScript('s1', 0.5, 3), 'run_script', { id: 's1', speed: 0.5, loopCount: 3 }],
  ['stopScript', () => cmd.stopScript(), 'stop_script', {}],
  ['pauseScript', () => cmd.pauseScript(), 'pause_script', {}],
  ['resumeScript', () => cmd.resumeScript(), 'resume_script', {}],
  ['isScriptRunning', () => cmd.isScriptRunning(), 'is_script_running', {}],
  ['getSettings', () => cmd.getSettings(), 'get_settings', {}],
  ['setRecordHotkey', () => cmd.setRecordHotkey('F8'), 'set_record_hotkey', { key: 'F8' }],
  ['setPlayHotkey', () => cmd.setPlayHotkey('Ctrl+F5'), 'set_play_hotkey', { key: 'Ctrl+F5' }],
  ['setPauseHotkey', () => cmd.setPauseHotkey('F7'), 'set_pause_hotkey', { key: 'F7' }],
  ['setRelativeCoordsMode', () => cmd.setRelativeCoordsMode(true), 'set_relative_coords_mode', { enabled: true }],
  ['setMouseMoveInterval', () => cmd.setMouseMoveInterval(20), 'set_mouse_move_interval', { ms: 20 }],
  ['setFindImageThreshold', () => cmd.setFindImageThreshold(0.9), 'set_find_image_threshold', { threshold: 0.9 }],
  ['setMcpPort', () => cmd.setMcpPort(40000), 'set_mcp_port', { port: 40000 }],
  ['getMcpToken', () => cmd.getMcpToken(), 'get_mcp_token', {}],
  ['listSchedules', () => cmd.listSchedules(), 'list_schedules', {}],
  ['createSchedule', () => cmd.createSchedule(schedule), 'create_schedule', { input: schedule }],
  [
    'setScheduleEnabled',
    () => cmd.setScheduleEnabled('x1', false),
    'set_schedule_enabled',
    { id: 'x1', enabled: false },
  ],
  ['deleteSchedule', () => cmd.deleteSchedule('x1'), 'delete_schedule', { id: 'x1' }],
  ['listImages', () => cmd.listImages(), 'list_images', {}],
  ['getImageBase64', () => cmd.getImageBase64('ok'), 'get_image_base64', { name: 'ok' }],
  ['deleteImage', () => cmd.deleteImage('ok'), 'delete_image', { name: 'ok' }],
  ['captureScreenBase64', () => cmd.captureScreenBase64(), 'capture_screen_base64', {}],
  [
    'saveImageRegion',
    () => cmd.saveImageRegion('iVBO', 1, 2, 30, 40, 'ok'),
    'save_image_region',
    { pngBase64: 'iVBO', cropX: 1, cropY: 2, cropW: 30, cropH: 40, name: 'ok' },
  ],
  ['getCursorPos', () => cmd.getCursorPos(), 'get_cursor_pos', {}],
  [
    'addLogEntry',
    () => cmd.addLogEntry('M', 'macro', 'ok'),
    'add_log_entry',
    { name: 'M', targetType: 'macro', status: 'ok' },
  ],
  ['listLogEntries', () => cmd.listLogEntries(7), 'list_log_entries', { limit: 7 }],
  ['clearLogEntries', () => cmd.clearLogEntries(), 'clear_log_entries', {}],
  ['takeRunStatus', () => cmd.takeRunStatus('script', 'S'), 'take_run_status', { targetType: 'script', name: 'S' }],
  ['currentRuns', () => cmd.currentRuns(), 'current_runs', {}],
  ['exportData', () => cmd.exportData(), 'export_data', {}],
  ['importData', () => cmd.importData('replace'), 'import_data', { mode: 'replace' }],
  ['openMiniPlayer', () => cmd.openMiniPlayer(), 'open_mini_player', {}],
  ['closeMiniPlayer', () => cmd.closeMiniPlayer(), 'close_mini_player', {}],
  ['startMiniPlayerDrag', () => cmd.startMiniPlayerDrag(), 'start_mini_player_drag', {}],
  ['checkPlatformSetup', () => cmd.checkPlatformSetup(), 'check_platform_setup', {}],
  ['openAccessibilitySettings', () => cmd.openAccessibilitySettings(), 'open_accessibility_settings', {}],
];

describe('command wrappers', () => {
  it.each(CASES)('%s sends %s with its argument object', async (_name, call, name, args) => {
    const bridge = installFakeBridge();
    await call();
    expect(bridge.calls).toStrictEqual([{ cmd: name, args }]);
  });

  it('equal the command table: one wrapper per row, each sending its own name', () => {
    expect(CASES.map((c) => c[0]).sort()).toEqual(Object.keys(cmd).sort());
    const sent = CASES.map((c) => c[2]);
    expect(new Set(sent).size).toBe(sent.length);
    expect([...sent].sort()).toEqual([...NATIVE_COMMANDS].sort());
  });

  it('leave undefined arguments out and send null as null', async () => {
    const bridge = installFakeBridge();
    await cmd.updateScript('s1', undefined, 'only the description');
    await cmd.setMacroFolder('m1', null);
    await cmd.createSchedule({ ...schedule, run_at: undefined, window_title: null });
    expect(bridge.calls.map((c) => c.args)).toStrictEqual([
      { id: 's1', description: 'only the description' },
      { id: 'm1', folder: null },
      { input: { ...schedule, window_title: null } },
    ]);
    expect(Object.keys(bridge.calls[2]!.args!.input as object)).not.toContain('run_at');
  });

  it('fill in the three defaults', async () => {
    const bridge = installFakeBridge();
    await cmd.startPlayback('m1');
    await cmd.runScript('s1');
    await cmd.listLogEntries();
    expect(bridge.calls.map((c) => c.args)).toStrictEqual([
      { id: 'm1', speed: 1, loopCount: 1 },
      { id: 's1', speed: 1, loopCount: 1 },
      { limit: 100 },
    ]);
  });

  it('pass the result and the failure text through unchanged', async () => {
    const text = '行 2: 不明なコマンド: FOO\n行 5: END がありません';
    installFakeBridge()
      .answer('list_macros', [{ id: 'a', name: 'A', event_count: 1, updated_at: 't', folder: null }])
      .fail('run_script', text);
    await expect(cmd.listMacros()).resolves.toEqual([
      { id: 'a', name: 'A', event_count: 1, updated_at: 't', folder: null },
    ]);
    await expect(cmd.runScript('s1')).rejects.toBe(text);
  });
});
