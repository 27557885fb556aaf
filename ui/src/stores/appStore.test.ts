import { describe, expect, it, vi } from 'vitest';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { macro, macroMeta, runs, schedule, script, scriptMeta } from '../test/fixtures';
import {
  initialAppData,
  ReloadAfterSaveError,
  RUN_KINDS,
  useAppStore,
  type AppData,
  type AppStore,
  type Run,
  type RunKind,
} from './appStore';
import { useLanguageStore } from './languageStore';
import type { AppSettings, CreateScheduleInput, MacroEvent } from '../bridge/types';

const A = macro('a');
const B = macro('b');
const S = script('s');
const edited = macro('a', 'Macro a', [{ type: 'wait', delay: 50 }]);
const ev: MacroEvent = { type: 'key_down', delay: 0, vk: 65 };
const macros = [macroMeta('a'), macroMeta('b')];
const scripts = [scriptMeta('s'), scriptMeta('t')];
const schedules = [schedule('x')];
const newSettings: AppSettings = { ...initialAppData.settings, record_hotkey: 'F8', use_relative_coords: true };
const input: CreateScheduleInput = {
  name: 'n',
  target_type: 'macro',
  target_id: 'a',
  trigger_type: 'once',
  run_at: '2030-01-01T00:00:00Z',
  speed: 1,
  loop_count: 1,
};

function idleBridge(): FakeBridge {
  return installFakeBridge()
    .answer('list_macros', macros)
    .answer('list_scripts', scripts)
    .answer('list_schedules', schedules)
    .answer('get_settings', newSettings)
    .answer('load_macro', (args) => macro(String(args.id)))
    .answer('load_script', (args) => script(String(args.id)))
    .answer('stop_recording', macro('n'))
    .answer('save_script', script('t'))
    .answer('update_macro_event', edited)
    .answer('insert_macro_event', edited)
    .answer('delete_macro_event', edited)
    .answer('delete_macro_events_range', edited)
    .answer('move_macro_event', edited);
}

const RUN_COMMANDS = {
  macro: ['stop_playback', 'pause_playback', 'resume_playback'],
  script: ['stop_script', 'pause_script', 'resume_script'],
} as const;
const PROGRESS = { macro: { step_index: 1, total: 2 }, script: { step: 1, total: 2 } };

const macroSelected: Partial<AppData> = { selectedId: 'a', selectedMacro: A, selectionType: 'macro' };
const scriptSelected: Partial<AppData> = { selectedScriptId: 's', selectedScript: S, selectionType: 'script' };

type Expected = Partial<Omit<AppData, 'runs'>> & { runs?: { [K in RunKind]?: Partial<Run<K>> } };

interface Case {
  name: string;
  before?: Partial<AppData>;
  lang?: string;
  run: (s: AppStore) => Promise<void>;
  sent: [string, Record<string, unknown>][];
  after: Expected;
}

const CASES: Case[] = [
  { name: 'loadList', run: (s) => s.loadList(), sent: [['list_macros', {}]], after: { macros } },
  {
    name: 'selectMacro clears the script selection',
    before: scriptSelected,
    run: (s) => s.selectMacro('a'),
    sent: [['load_macro', { id: 'a' }]],
    after: { ...macroSelected, selectedScriptId: null, selectedScript: null },
  },
  {
    name: 'startRecording keeps selectedId',
    before: { ...macroSelected, isRecordingPaused: true },
    run: (s) => s.startRecording(),
    sent: [['start_recording', {}]],
    after: { isRecording: true, isRecordingPaused: false, selectedMacro: null, selectedId: 'a' },
  },
  {
    name: 'stopRecordingPending',
    before: { isRecording: true, isRecordingPaused: true },
    run: (s) => s.stopRecordingPending(),
    sent: [['stop_recording_pending', {}]],
    after: { isRecording: false, isRecordingPaused: false },
  },
  {
    name: 'stopRecording stores, lists and selects the new macro',
    before: { isRecording: true, ...scriptSelected },
    run: (s) => s.stopRecording('Rec'),
    sent: [
      ['stop_recording', { name: 'Rec' }],
      ['list_macros', {}],
      ['load_macro', { id: 'n' }],
    ],
    after: { isRecording: false, macros, selectedId: 'n', selectionType: 'macro', selectedScriptId: null },
  },
  {
    name: 'stopRecording without selecting keeps the selected script',
    before: { isRecording: true, ...scriptSelected },
    run: (s) => s.stopRecording('Rec', false),
    sent: [
      ['stop_recording', { name: 'Rec' }],
      ['list_macros', {}],
    ],
    after: { isRecording: false, macros, ...scriptSelected, selectedId: null },
  },
  {
    name: 'cancelRecording',
    before: { isRecording: true, isRecordingPaused: true },
    run: (s) => s.cancelRecording(),
    sent: [['cancel_recording', {}]],
    after: { isRecording: false, isRecordingPaused: false },
  },
  {
    name: 'pauseRecording',
    before: { isRecording: true },
    run: (s) => s.pauseRecording(),
    sent: [['pause_recording', {}]],
    after: { isRecordingPaused: true },
  },
  {
    name: 'resumeRecording',
    before: { isRecording: true, isRecordingPaused: true },
    run: (s) => s.resumeRecording(),
    sent: [['resume_recording', {}]],
    after: { isRecordingPaused: false },
  },
  {
    name: 'startRun plays the selected macro',
    before: { ...macroSelected, ...runs({ macro: { progress: { step_index: 3, total: 9 } } }) },
    run: (s) => s.startRun('macro', 2, 0),
    sent: [['start_playback', { id: 'a', speed: 2, loopCount: 0 }]],
    after: { runs: { macro: { running: true, progress: null, itemId: 'a' } } },
  },
  {
    name: 'startRun of a macro defaults to speed 1 and one pass',
    before: macroSelected,
    run: (s) => s.startRun('macro'),
    sent: [['start_playback', { id: 'a', speed: 1, loopCount: 1 }]],
    after: { runs: { macro: { running: true } } },
  },
  {
    name: 'startRun of a macro with no macro selected',
    before: scriptSelected,
    run: (s) => s.startRun('macro'),
    sent: [],
    after: { runs: { macro: { running: false } } },
  },
  {
    name: 'startRun of the macro it is given, whatever is selected',
    before: scriptSelected,
    run: (s) => s.startRun('macro', 2, 3, 'm'),
    sent: [['start_playback', { id: 'm', speed: 2, loopCount: 3 }]],
    after: { ...scriptSelected, runs: { macro: { running: true, itemId: 'm' } } },
  },
  {
    name: 'deleteMacro of the selected macro leaves nothing selected',
    before: macroSelected,
    run: (s) => s.deleteMacro('a'),
    sent: [
      ['delete_macro', { id: 'a' }],
      ['list_macros', {}],
    ],
    after: { selectedId: null, selectedMacro: null, selectionType: null, macros },
  },
  {
    name: 'deleteMacro of another macro keeps the selection',
    before: macroSelected,
    run: (s) => s.deleteMacro('b'),
    sent: [
      ['delete_macro', { id: 'b' }],
      ['list_macros', {}],
    ],
    after: macroSelected,
  },
  {
    name: 'renameMacro of the selected macro reloads it',
    before: macroSelected,
    run: (s) => s.renameMacro('a', 'X'),
    sent: [
      ['rename_macro', { id: 'a', name: 'X' }],
      ['list_macros', {}],
      ['load_macro', { id: 'a' }],
    ],
    after: { ...macroSelected, macros },
  },
  {
    name: 'renameMacro of another macro only reloads the list',
    before: macroSelected,
    run: (s) => s.renameMacro('b', 'X'),
    sent: [
      ['rename_macro', { id: 'b', name: 'X' }],
      ['list_macros', {}],
    ],
    after: macroSelected,
  },
  {
    name: 'duplicateMacro sends the UI language',
    lang: 'ja',
    run: (s) => s.duplicateMacro('a'),
    sent: [
      ['duplicate_macro', { id: 'a', lang: 'ja' }],
      ['list_macros', {}],
    ],
    after: { macros },
  },
  {
    name: 'updateMacroEvent',
    before: macroSelected,
    run: (s) => s.updateMacroEvent('a', 1, ev),
    sent: [['update_macro_event', { id: 'a', index: 1, event: ev }]],
    after: { selectedMacro: edited, macros: [] },
  },
  {
    name: 'insertMacroEvent reloads the list',
    before: macroSelected,
    run: (s) => s.insertMacroEvent('a', 0, ev),
    sent: [
      ['insert_macro_event', { id: 'a', index: 0, event: ev }],
      ['list_macros', {}],
    ],
    after: { selectedMacro: edited, macros },
  },
  {
    name: 'deleteMacroEvent reloads the list',
    before: macroSelected,
    run: (s) => s.deleteMacroEvent('a', 2),
    sent: [
      ['delete_macro_event', { id: 'a', index: 2 }],
      ['list_macros', {}],
    ],
    after: { selectedMacro: edited, macros },
  },
  {
    name: 'deleteMacroEventRange reloads the list',
    before: macroSelected,
    run: (s) => s.deleteMacroEventRange('a', 1, 3),
    sent: [
      ['delete_macro_events_range', { id: 'a', start: 1, count: 3 }],
      ['list_macros', {}],
    ],
    after: { selectedMacro: edited, macros },
  },
  {
    name: 'moveMacroEvent',
    before: macroSelected,
    run: (s) => s.moveMacroEvent('a', 4, 0),
    sent: [['move_macro_event', { id: 'a', from: 4, to: 0 }]],
    after: { selectedMacro: edited, macros: [] },
  },
  {
    name: 'loadSettings',
    run: (s) => s.loadSettings(),
    sent: [['get_settings', {}]],
    after: { settings: newSettings },
  },
  ...(
    [
      ['setRecordHotkey', 'set_record_hotkey'],
      ['setPlayHotkey', 'set_play_hotkey'],
      ['setPauseHotkey', 'set_pause_hotkey'],
    ] as const
  ).map(
    ([action, command]): Case => ({
      name: `${action} reads the settings again`,
      run: (s) => s[action]('Ctrl+F8'),
      sent: [
        [command, { key: 'Ctrl+F8' }],
        ['get_settings', {}],
      ],
      after: { settings: newSettings },
    }),
  ),
  {
    name: 'setRelativeCoordsMode reads the settings again',
    run: (s) => s.setRelativeCoordsMode(true),
    sent: [
      ['set_relative_coords_mode', { enabled: true }],
      ['get_settings', {}],
    ],
    after: { settings: newSettings },
  },
  ...(
    [
      ['setMouseMoveInterval', 'set_mouse_move_interval', { ms: 40 }, (s: AppStore) => s.setMouseMoveInterval(40)],
      [
        'setFindImageThreshold',
        'set_find_image_threshold',
        { threshold: 0.9 },
        (s: AppStore) => s.setFindImageThreshold(0.9),
      ],
    ] as const
  ).map(
    ([action, command, args, run]): Case => ({
      name: `${action} reads the settings again`,
      run,
      sent: [
        [command, args],
        ['get_settings', {}],
      ],
      after: { settings: newSettings },
    }),
  ),
  {
    name: 'setMcpPort answers once the port is taken, and reads the settings again',
    run: (s) => s.setMcpPort(39001),
    sent: [
      ['set_mcp_port', { port: 39001 }],
      ['get_settings', {}],
    ],
    after: {},
  },
  {
    name: 'setMacroDescription stores it and reloads nothing',
    before: macroSelected,
    run: (s) => s.setMacroDescription('a', 'note'),
    sent: [['set_macro_description', { id: 'a', description: 'note' }]],
    after: macroSelected,
  },
  { name: 'loadScriptList', run: (s) => s.loadScriptList(), sent: [['list_scripts', {}]], after: { scripts } },
  {
    name: 'selectScript clears the macro selection',
    before: macroSelected,
    run: (s) => s.selectScript('s'),
    sent: [['load_script', { id: 's' }]],
    after: { ...scriptSelected, selectedId: null, selectedMacro: null },
  },
  {
    name: 'saveScript stores, lists and selects the new script',
    before: macroSelected,
    run: (s) => s.saveScript('T', 'KEY ENTER'),
    sent: [
      ['save_script', { name: 'T', content: 'KEY ENTER' }],
      ['list_scripts', {}],
      ['load_script', { id: 't' }],
    ],
    after: { selectedScriptId: 't', selectionType: 'script', selectedId: null, scripts },
  },
  {
    name: 'updateScript of the selected script reloads it',
    before: scriptSelected,
    run: (s) => s.updateScript('s', undefined, 'D'),
    sent: [
      ['update_script', { id: 's', description: 'D' }],
      ['list_scripts', {}],
      ['load_script', { id: 's' }],
    ],
    after: { ...scriptSelected, scripts },
  },
  {
    name: 'updateScript of another script only reloads the list',
    before: scriptSelected,
    run: (s) => s.updateScript('t', 'N'),
    sent: [
      ['update_script', { id: 't', name: 'N' }],
      ['list_scripts', {}],
    ],
    after: scriptSelected,
  },
  {
    name: 'startRun runs the selected script',
    before: scriptSelected,
    run: (s) => s.startRun('script', 2, 0),
    sent: [['run_script', { id: 's', speed: 2, loopCount: 0 }]],
    after: { runs: { script: { running: true, itemId: 's' } } },
  },
  {
    name: 'startRun of a script with no script selected',
    before: macroSelected,
    run: (s) => s.startRun('script'),
    sent: [],
    after: { runs: { script: { running: false } } },
  },
  ...RUN_KINDS.flatMap((kind): Case[] => {
    const [stop, pause, resume] = RUN_COMMANDS[kind];
    return [
      {
        name: `stopRun of a ${kind}`,
        before: runs({ [kind]: { running: true, paused: true, progress: PROGRESS[kind], itemId: 'x' } }),
        run: (s) => s.stopRun(kind),
        sent: [[stop, {}]],
        after: { runs: { [kind]: { running: false, paused: false, progress: null, itemId: null } } },
      },
      {
        name: `pauseRun of a ${kind}`,
        before: runs({ [kind]: { running: true } }),
        run: (s) => s.pauseRun(kind),
        sent: [[pause, {}]],
        after: { runs: { [kind]: { paused: true } } },
      },
      {
        name: `resumeRun of a ${kind}`,
        before: runs({ [kind]: { running: true, paused: true } }),
        run: (s) => s.resumeRun(kind),
        sent: [[resume, {}]],
        after: { runs: { [kind]: { paused: false } } },
      },
    ];
  }),
  {
    name: 'duplicateScript sends the UI language',
    run: (s) => s.duplicateScript('s'),
    sent: [
      ['duplicate_script', { id: 's', lang: 'en' }],
      ['list_scripts', {}],
    ],
    after: { scripts },
  },
  {
    name: 'setMacroFolder with null takes the macro out',
    run: (s) => s.setMacroFolder('a', null),
    sent: [
      ['set_macro_folder', { id: 'a', folder: null }],
      ['list_macros', {}],
    ],
    after: { macros },
  },
  {
    name: 'setScriptFolder',
    run: (s) => s.setScriptFolder('s', 'work'),
    sent: [
      ['set_script_folder', { id: 's', folder: 'work' }],
      ['list_scripts', {}],
    ],
    after: { scripts },
  },
  {
    name: 'deleteScript of the selected script leaves nothing selected',
    before: scriptSelected,
    run: (s) => s.deleteScript('s'),
    sent: [
      ['delete_script', { id: 's' }],
      ['list_scripts', {}],
    ],
    after: { selectedScriptId: null, selectedScript: null, selectionType: null, scripts },
  },
  { name: 'loadSchedules', run: (s) => s.loadSchedules(), sent: [['list_schedules', {}]], after: { schedules } },
  {
    name: 'createSchedule',
    run: (s) => s.createSchedule(input),
    sent: [
      ['create_schedule', { input }],
      ['list_schedules', {}],
    ],
    after: { schedules },
  },
  {
    name: 'setScheduleEnabled',
    run: (s) => s.setScheduleEnabled('x', false),
    sent: [
      ['set_schedule_enabled', { id: 'x', enabled: false }],
      ['list_schedules', {}],
    ],
    after: { schedules },
  },
  {
    name: 'deleteSchedule',
    run: (s) => s.deleteSchedule('x'),
    sent: [
      ['delete_schedule', { id: 'x' }],
      ['list_schedules', {}],
    ],
    after: { schedules },
  },
];

function dataOf(s: AppStore): AppData {
  return Object.fromEntries(Object.keys(initialAppData).map((k) => [k, s[k as keyof AppData]])) as unknown as AppData;
}

describe('AppStore actions', () => {
  it.each(CASES)('$name', async ({ before, lang, run, sent, after }) => {
    const bridge = idleBridge();
    useAppStore.setState(before ?? {});
    if (lang) useLanguageStore.setState({ lang });
    await run(useAppStore.getState());
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toStrictEqual(sent);
    expect(useAppStore.getState()).toMatchObject(after);
  });

  // stopRun never fails; it is tested on its own below.
  const failing = CASES.filter((c) => c.sent.length > 0 && !c.name.startsWith('stopRun'));

  it.each(failing)('$name: a failed first command ends it with the text unchanged', async (c) => {
    const text = '不明なキー: XYZ';
    const bridge = idleBridge().fail(c.sent[0]![0], text);
    useAppStore.setState(c.before ?? {});
    const stateBefore = dataOf(useAppStore.getState());
    await expect(c.run(useAppStore.getState())).rejects.toBe(text);
    expect(bridge.commandNames()).toEqual([c.sent[0]![0]]);
    expect(dataOf(useAppStore.getState())).toStrictEqual(stateBefore);
  });

  it('setMcpPort succeeds when only the reload afterwards fails', async () => {
    const bridge = idleBridge().fail('get_settings', '設定ファイルの読み込みに失敗しました');
    await expect(useAppStore.getState().setMcpPort(39001)).resolves.toBeUndefined();
    await flush();
    expect([bridge.commandNames(), useAppStore.getState().settings]).toEqual([
      ['set_mcp_port', 'get_settings'],
      initialAppData.settings,
    ]);
  });

  it('keeps the earlier steps when a later command fails, and tells a failed reload from a failed store', async () => {
    idleBridge().fail('list_macros', 'インデックスファイルの解析に失敗しました');
    useAppStore.setState({ isRecording: true, isRecordingPaused: true });
    const failure = useAppStore.getState().stopRecording('Rec');
    await expect(failure).rejects.toBeInstanceOf(ReloadAfterSaveError);
    await expect(failure).rejects.toThrow('インデックスファイルの解析に失敗しました');
    expect(useAppStore.getState()).toMatchObject({ isRecording: false, selectedId: null });
  });

  it.each([
    ['macro', 'stop_playback', 'stopPlayback'],
    ['script', 'stop_script', 'stopScript'],
  ] as const)('stopRun of a %s logs a failure and still ends in the idle state', async (kind, command, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    idleBridge().fail(command, 'already finished');
    useAppStore.setState(runs({ [kind]: { running: true, paused: true } }));
    await expect(useAppStore.getState().stopRun(kind)).resolves.toBeUndefined();
    expect(log).toHaveBeenCalledWith(`${logged} error:`, 'already finished');
    expect(useAppStore.getState().runs[kind]).toMatchObject({ running: false, paused: false });
  });

  it('startRun shows a script as started before the answer and undoes it on failure', async () => {
    const answer = deferred<null>();
    idleBridge().answer('run_script', () => answer.promise);
    useAppStore.setState(scriptSelected);
    const run = useAppStore.getState().startRun('script');
    expect(useAppStore.getState().runs.script.running).toBe(true);
    const text = '行 1: 不明なコマンド: FOO\n行 3: END がありません';
    answer.reject(text);
    await expect(run).rejects.toBe(text);
    expect(useAppStore.getState().runs.script.running).toBe(false);
  });

  it.each([
    ['is stored', true],
    ['is refused', false],
  ])('startRun of a script waits until a text sent just before %s', async (_, stored) => {
    const write = deferred<null>();
    const bridge = idleBridge()
      .answer('update_script', () => write.promise)
      .answer('run_script', null);
    useAppStore.setState(scriptSelected);
    const saved = useAppStore.getState().updateScript('s', undefined, undefined, 'PRINT "new"');
    const run = useAppStore.getState().startRun('script');
    await flush();
    const sent = () => bridge.calls.map((c) => c.cmd).filter((c) => c === 'update_script' || c === 'run_script');
    expect(sent()).toEqual(['update_script']);
    if (stored) write.resolve(null);
    else write.reject('書き込めません');
    await (stored ? saved : expect(saved).rejects.toBe('書き込めません'));
    await run;
    expect(sent()).toEqual(['update_script', 'run_script']);
  });
});

describe('AppStore answers for what is no longer shown', () => {
  it('drops a selection answer that arrives after a newer selection', async () => {
    const slowA = deferred<unknown>();
    idleBridge().answer('load_macro', (args) => (args.id === 'a' ? slowA.promise : macro(String(args.id))));
    const first = useAppStore.getState().selectMacro('a');
    await useAppStore.getState().selectScript('s');
    slowA.resolve(A);
    await first;
    expect(useAppStore.getState()).toMatchObject({ ...scriptSelected, selectedId: null, selectedMacro: null });
  });

  it('drops an edit answer for a macro that is no longer selected, but still reloads the list', async () => {
    const bridge = idleBridge();
    useAppStore.setState({ selectedId: 'b', selectedMacro: B, selectionType: 'macro' });
    await useAppStore.getState().insertMacroEvent('a', 0, ev);
    expect(useAppStore.getState().selectedMacro).toBe(B);
    expect(bridge.commandNames()).toEqual(['insert_macro_event', 'list_macros']);
  });

  it('does not reload the renamed macro over a selection that is on its way', async () => {
    const slowB = deferred<unknown>();
    const bridge = idleBridge().answer('load_macro', (args) => (args.id === 'b' ? slowB.promise : macro('a')));
    useAppStore.setState(macroSelected);
    const selecting = useAppStore.getState().selectMacro('b');
    await useAppStore.getState().renameMacro('a', 'X');
    slowB.resolve(B);
    await selecting;
    expect(bridge.calls.filter((c) => c.cmd === 'load_macro').map((c) => c.args)).toEqual([{ id: 'b' }]);
    expect(useAppStore.getState()).toMatchObject({ selectedId: 'b', selectedMacro: B });
  });

  it('drops the pending selection of a macro deleted meanwhile and keeps the current one', async () => {
    const slowB = deferred<unknown>();
    idleBridge().answer('load_macro', () => slowB.promise);
    useAppStore.setState(macroSelected);
    const selecting = useAppStore.getState().selectMacro('b');
    await useAppStore.getState().deleteMacro('b');
    slowB.resolve(B);
    await selecting;
    expect(useAppStore.getState()).toMatchObject(macroSelected);
  });
});
