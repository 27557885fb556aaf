import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../../stores/appStore';
import { useLanguageStore } from '../../stores/languageStore';
import { deferred, flush, installFakeBridge, type FakeBridge, type FakeBridgeOptions } from '../../test/fakeBridge';
import { macro, macroMeta, runs, script, scriptMeta } from '../../test/fixtures';
import { isRecordingNamePromptOpen, NO_RECORDING_HELD, recordingDroppedElsewhere } from './recordingPrompt';
import { Sidebar, UPDATE_CHECK_DELAY_MS } from './Sidebar';

// 2025-01-15 14:30:05 local time.
const NOW = new Date(2025, 0, 15, 14, 30, 5);

function bridgeWithData(options: FakeBridgeOptions = {}): FakeBridge {
  return installFakeBridge(options)
    .answer('list_macros', () => useAppStore.getState().macros)
    .answer('list_scripts', () => useAppStore.getState().scripts)
    .answer('load_macro', (a) => macro(String(a.id)))
    .answer('load_script', (a) => script(String(a.id)))
    .answer('stop_recording', (a) => {
      useAppStore.setState({ macros: [macroMeta('rec', String(a.name)), ...useAppStore.getState().macros] });
      return macro('rec', String(a.name));
    })
    .answer('save_script', (a) => {
      useAppStore.setState({ scripts: [scriptMeta('new', String(a.name)), ...useAppStore.getState().scripts] });
      return script('new', String(a.name), '');
    });
}

const sent = (bridge: FakeBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const macroNameField = () => screen.getByPlaceholderText('Macro name (optional)');

async function recordAndStop() {
  await userEvent.click(button(/Start Recording/));
  await userEvent.click(button(/Stop Recording/));
}

afterEach(() => {
  vi.useRealTimers();
});

// The first-run dialogs (their own tests are in Sidebar.dialogs.test.tsx) stay closed here.
beforeEach(() => {
  localStorage.setItem('velistra_help_seen', '1');
  localStorage.setItem('velistra_onboarding_v1', '1');
  localStorage.setItem('velistra_platform_setup_v1', '1');
});

describe('recording', () => {
  it.each([
    ['en', 'Macro_115202523005PM', 'Enter macro name to save'],
    ['ja', 'マクロ_2025115143005', '保存するマクロ名を入力'],
  ])('with an empty name is saved under the dated default name (%s), then selected', async (lang, name, hint) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    useLanguageStore.setState({ lang });
    const bridge = bridgeWithData();
    render(<Sidebar />);
    await userEvent.click(button(lang === 'ja' ? /記録開始/ : /Start Recording/));
    expect(screen.getByText(lang === 'ja' ? '記録中...' : 'Recording...')).toBeInTheDocument();
    await userEvent.click(button(lang === 'ja' ? /記録停止/ : /Stop Recording/));
    expect(screen.getByText(hint)).toBeInTheDocument();
    expect(screen.getByPlaceholderText(lang === 'ja' ? 'マクロ名（省略可）' : 'Macro name (optional)')).toHaveFocus();
    expect(isRecordingNamePromptOpen()).toBe(true);
    await userEvent.keyboard('   {Enter}');
    expect(bridge.commandNames()).toEqual([
      'start_recording',
      'stop_recording_pending',
      'stop_recording',
      'list_macros',
      'load_macro',
    ]);
    expect(sent(bridge, 'stop_recording')).toEqual([{ name }]);
    expect(useAppStore.getState()).toMatchObject({ selectedId: 'rec', selectionType: 'macro' });
    expect(document.querySelector('[data-item-id="rec"]')).toHaveAttribute('aria-selected', 'true');
    expect(isRecordingNamePromptOpen()).toBe(false);
  });

  it('refuses a taken name under the field until the text changes, and saves a free one trimmed', async () => {
    const bridge = bridgeWithData();
    useAppStore.setState({ macros: [macroMeta('a', 'Login')] });
    render(<Sidebar />);
    await recordAndStop();
    await userEvent.keyboard(' Login {Enter}');
    expect(screen.getByRole('alert')).toHaveTextContent('This name already exists');
    expect(macroNameField()).toHaveAttribute('aria-invalid', 'true');
    expect(sent(bridge, 'stop_recording')).toEqual([]);
    await userEvent.keyboard('2');
    expect(screen.queryByRole('alert')).toBeNull();
    await userEvent.keyboard('{Enter}');
    expect(sent(bridge, 'stop_recording')).toEqual([{ name: 'Login 2' }]);
  });

  it('keeps the prompt and its text when the save fails, and saves once however often Enter is pressed', async () => {
    const answer = deferred<unknown>();
    const bridge = bridgeWithData().answer('stop_recording', () => answer.promise);
    render(<Sidebar />);
    await recordAndStop();
    await userEvent.keyboard('Take 1{Enter}{Enter}');
    await userEvent.click(button('Save'));
    answer.reject('マクロ一時ファイルの書き込みに失敗しました');
    await act(flush);
    expect(sent(bridge, 'stop_recording')).toHaveLength(1);
    expect(screen.getByRole('alert')).toHaveTextContent('マクロ一時ファイルの書き込みに失敗しました');
    expect(macroNameField()).toHaveValue('Take 1');
  });

  it('closes the prompt once the recording is stored, and shows a failed reload of the list in the status line', async () => {
    const bridge = bridgeWithData().fail('list_macros', 'マクロ一覧の読み込みに失敗しました');
    render(<Sidebar />);
    await recordAndStop();
    await userEvent.keyboard('Take 1{Enter}');
    await act(flush);
    expect(sent(bridge, 'stop_recording')).toEqual([{ name: 'Take 1' }]);
    expect(screen.queryByPlaceholderText('Macro name (optional)')).toBeNull();
    expect(isRecordingNamePromptOpen()).toBe(false);
    expect(screen.getByRole('status')).toHaveTextContent('✗ マクロ一覧の読み込みに失敗しました');
    expect(button(/Start Recording/)).toBeInTheDocument();
  });

  it('stores the recording but keeps the edited script selected when its unsaved text is not to be dropped', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const bridge = bridgeWithData();
    useAppStore.setState({ selectionType: 'script', selectedScriptId: 's', selectedScript: script('s') });
    render(<Sidebar />);
    await userEvent.click(screen.getByRole('tab', { name: /REC/ }));
    await recordAndStop();
    act(() => useAppStore.setState({ scriptContentDirty: true }));
    await userEvent.keyboard('Take{Enter}');
    expect(confirm).toHaveBeenCalledWith('You have unsaved changes. Discard them?');
    expect(sent(bridge, 'stop_recording')).toEqual([{ name: 'Take' }]);
    expect(sent(bridge, 'load_macro')).toEqual([]);
    expect(useAppStore.getState()).toMatchObject({ selectionType: 'script', selectedScriptId: 's' });
  });

  it('discarding shows the macro that was selected before the recording again', async () => {
    const bridge = bridgeWithData();
    useAppStore.setState({
      macros: [macroMeta('a')],
      selectedId: 'a',
      selectedMacro: macro('a'),
      selectionType: 'macro',
    });
    render(<Sidebar />);
    await recordAndStop();
    expect(useAppStore.getState().selectedMacro).toBeNull();
    await userEvent.keyboard('{Escape}');
    expect(sent(bridge, 'cancel_recording')).toEqual([{}]);
    expect(sent(bridge, 'load_macro')).toEqual([{ id: 'a' }]);
    expect(useAppStore.getState().selectedMacro?.id).toBe('a');
    expect(button(/Start Recording/)).toBeInTheDocument();
  });

  // A prompt that outlived its recording (saved or discarded by the other window, or by an earlier
  // answer): the native side refuses, and nothing may be stored in its place.
  const GONE = 'This recording was already saved or discarded';
  it.each([
    ['Save', '{Enter}', `✗ ${GONE}`],
    ['Discard', '{Escape}', GONE],
    ['a discard elsewhere', '', GONE],
  ])(
    'closes a prompt whose recording is gone on %s, says so, and shows the list and the earlier macro again',
    async (_how, keys, notice) => {
      const bridge = bridgeWithData()
        .fail('stop_recording', NO_RECORDING_HELD)
        .fail('cancel_recording', NO_RECORDING_HELD);
      useAppStore.setState({
        macros: [macroMeta('a')],
        selectedId: 'a',
        selectedMacro: macro('a'),
        selectionType: 'macro',
      });
      render(<Sidebar />);
      await recordAndStop();
      await userEvent.keyboard(`Take${keys}`);
      if (!keys) act(() => recordingDroppedElsewhere());
      await act(flush);
      expect(screen.queryByPlaceholderText('Macro name (optional)')).toBeNull();
      expect(isRecordingNamePromptOpen()).toBe(false);
      expect(screen.getByRole('status').textContent).toBe(notice);
      expect(screen.queryByRole('alert')).toBeNull();
      expect(sent(bridge, 'list_macros')).toEqual([{}]);
      expect(useAppStore.getState().selectedMacro?.id).toBe('a');
      expect(button(/Start Recording/)).toBeInTheDocument();
    },
  );

  it('keeps the prompt and says why when a discard fails otherwise; a later report of a discard elsewhere closes it', async () => {
    bridgeWithData().fail('cancel_recording', 'bridge not available');
    render(<Sidebar />);
    await recordAndStop();
    await userEvent.keyboard('Take{Escape}');
    expect(screen.getByRole('alert')).toHaveTextContent('bridge not available');
    expect(macroNameField()).toHaveValue('Take');
    act(() => recordingDroppedElsewhere());
    await act(flush);
    expect(screen.queryByPlaceholderText('Macro name (optional)')).toBeNull();
  });

  it('while paused: resume in place of pause, stop still opens the prompt; a failed pause is shown', async () => {
    const bridge = bridgeWithData().fail('pause_recording', 'failed to pause');
    render(<Sidebar />);
    await userEvent.click(button(/Start Recording/));
    await userEvent.click(button(/^Pause/));
    expect(screen.getByRole('status')).toHaveTextContent('✗ failed to pause');
    act(() => useAppStore.setState({ isRecordingPaused: true }));
    expect(screen.getByText('Recording Paused')).toBeInTheDocument();
    await userEvent.click(button(/Resume/));
    expect(sent(bridge, 'resume_recording')).toEqual([{}]);
    act(() => useAppStore.setState({ isRecordingPaused: true }));
    await userEvent.click(button(/Stop Recording/));
    expect(screen.getByText('Enter macro name to save')).toBeInTheDocument();
  });

  it('opens the prompt on the REC tab when the record key ended the recording', async () => {
    bridgeWithData();
    useAppStore.setState({ selectionType: 'script', selectedScriptId: 's', selectedScript: script('s') });
    render(<Sidebar />);
    expect(screen.getByRole('tab', { name: /SCR/ })).toHaveAttribute('aria-selected', 'true');
    act(() => useAppStore.setState({ pendingRecordingSave: true }));
    expect(screen.getByRole('tab', { name: /REC/ })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('Enter macro name to save')).toBeInTheDocument();
    expect(useAppStore.getState().pendingRecordingSave).toBe(false);
    expect(isRecordingNamePromptOpen()).toBe(true);
  });

  it('cannot be started while a playback or a script run is going', () => {
    bridgeWithData();
    useAppStore.setState(runs({ script: { running: true } }));
    render(<Sidebar />);
    expect(button(/Start Recording/)).toBeDisabled();
    act(() => useAppStore.setState(runs({ script: { running: false }, macro: { running: true } })));
    expect(button(/Start Recording/)).toBeDisabled();
  });
});

describe('new script', () => {
  it('is created empty under the default name and selected; a second one that day is refused', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    const bridge = bridgeWithData();
    render(<Sidebar />);
    await userEvent.click(screen.getByRole('tab', { name: /SCR/ }));
    await userEvent.click(button('New Script'));
    await userEvent.keyboard('{Enter}');
    expect(sent(bridge, 'save_script')).toEqual([{ name: 'Script_1152025', content: '' }]);
    expect(useAppStore.getState()).toMatchObject({ selectionType: 'script', selectedScriptId: 'new' });
    await userEvent.click(button('New Script'));
    await userEvent.keyboard('{Enter}');
    expect(screen.getByRole('alert')).toHaveTextContent('This name already exists');
    expect(sent(bridge, 'save_script')).toHaveLength(1);
    await userEvent.click(button('Cancel'));
    expect(button('New Script')).toBeInTheDocument();
  });

  it('asks before it replaces unsaved script text, and declining keeps the prompt', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(false);
    const bridge = bridgeWithData();
    useAppStore.setState({
      selectionType: 'script',
      selectedScriptId: 's',
      selectedScript: script('s'),
      scriptContentDirty: true,
    });
    render(<Sidebar />);
    await userEvent.click(button('New Script'));
    await userEvent.keyboard('Mine{Enter}');
    expect(sent(bridge, 'save_script')).toEqual([]);
    expect(screen.getByPlaceholderText('Script name (optional)')).toHaveValue('Mine');
  });
});

describe('the More menu', () => {
  const more = () => button('More');

  it.each([
    ['export, cancelled', 'export_data', null, null],
    [
      'export',
      'export_data',
      { path: '/b.json', macro_count: 2, script_count: 1 },
      '✓ Exported 2 macro(s) / 1 script(s)',
    ],
    ['import, cancelled', 'import_data', null, null],
    ['import', 'import_data', { macro_count: 3, script_count: 0, skipped: 0 }, '✓ Imported 3 macro(s) / 0 script(s)'],
    [
      'import with skips',
      'import_data',
      { macro_count: 1, script_count: 1, skipped: 2 },
      '✓ Imported 1 macro(s) / 1 script(s) (2 skipped)',
    ],
  ])('%s shows its status', async (_, cmd, answer, text) => {
    const bridge = bridgeWithData().answer(cmd, answer);
    render(<Sidebar />);
    await userEvent.click(more());
    if (cmd === 'export_data') await userEvent.click(screen.getByText('📤 Export'));
    else {
      await userEvent.click(screen.getByText('📥 Import'));
      await userEvent.click(button('Merge'));
    }
    await act(flush);
    expect(screen.queryByRole('menu')).toBeNull();
    if (text === null) expect(screen.queryByRole('status')).toBeNull();
    else expect(screen.getByRole('status')).toHaveTextContent(text);
    if (cmd === 'import_data') {
      expect(sent(bridge, 'import_data')).toEqual([{ mode: 'merge' }]);
      expect(bridge.commandNames().filter((c) => c.startsWith('list_'))).toEqual(
        answer ? ['list_macros', 'list_scripts'] : [],
      );
    }
  });

  it('shows a failed export or import for three seconds', async () => {
    bridgeWithData().fail('export_data', 'ファイルの書き込みに失敗しました');
    render(<Sidebar />);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fireEvent.click(more());
    fireEvent.click(screen.getByText('📤 Export'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole('status')).toHaveTextContent('✗ Export failed: ファイルの書き込みに失敗しました');
    act(() => vi.advanceTimersByTime(2999));
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('asks before an import replaces everything, naming the counts, and then drops a selection the backup lacks', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true);
    const bridge = bridgeWithData().answer('import_data', () => {
      useAppStore.setState({ scripts: [scriptMeta('other')] });
      return { macro_count: 0, script_count: 1, skipped: 0 };
    });
    useAppStore.setState({
      macros: [macroMeta('a'), macroMeta('b')],
      scripts: [scriptMeta('s')],
      selectionType: 'script',
      selectedScriptId: 's',
      selectedScript: script('s'),
      scriptContentDirty: true,
    });
    render(<Sidebar />);
    const replace = async () => {
      await userEvent.click(more());
      await userEvent.click(screen.getByText('📥 Import'));
      await userEvent.click(button('Overwrite'));
    };
    await replace();
    expect(confirm).toHaveBeenLastCalledWith(
      'Overwrite deletes all 2 macro(s) and 1 script(s) and replaces them with the backup. Continue?',
    );
    expect(sent(bridge, 'import_data')).toEqual([]);
    await replace();
    // The second question is the one about the unsaved script text.
    expect(confirm).toHaveBeenLastCalledWith('You have unsaved changes. Discard them?');
    await act(flush);
    expect(sent(bridge, 'import_data')).toEqual([{ mode: 'replace' }]);
    expect(useAppStore.getState()).toMatchObject({ selectionType: null, selectedScriptId: null, selectedScript: null });
  });

  it('keeps its import page through a press outside, but not its language page', async () => {
    bridgeWithData();
    render(<Sidebar />);
    await userEvent.click(more());
    await userEvent.click(screen.getByText('📥 Import'));
    await userEvent.click(screen.getByRole('tab', { name: /SCR/ }));
    expect(screen.queryByRole('menu')).toBeNull();
    await userEvent.click(more());
    expect(screen.getByText('Select import method:')).toBeInTheDocument();
    await userEvent.click(screen.getByText('Language'));
    const letters = screen.getAllByRole('menuitemradio').map((r) => r.firstChild?.textContent);
    expect(letters.slice(0, 5)).toEqual(['JA', 'EN', 'ZH', 'ZH', 'KO']);
    expect(letters).toContain('PT');
    await userEvent.click(screen.getByRole('tab', { name: /REC/ }));
    await userEvent.click(more());
    expect(screen.getByText('Language')).toBeInTheDocument();
  });

  it('switches the language and closes', async () => {
    bridgeWithData();
    render(<Sidebar />);
    await userEvent.click(more());
    await userEvent.click(screen.getByText('Language'));
    expect(screen.getByRole('menuitemradio', { name: /English/ })).toHaveAttribute('aria-checked', 'true');
    await userEvent.click(screen.getByRole('menuitemradio', { name: /日本語/ }));
    expect(useLanguageStore.getState().lang).toBe('ja');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(button('記録開始 F9')).toBeInTheDocument();
  });

  it('opens the mini player without waiting for it', async () => {
    const bridge = bridgeWithData().answer('open_mini_player', () => new Promise(() => {}));
    render(<Sidebar />);
    await userEvent.click(more());
    await userEvent.click(screen.getByText(/Mini Player/));
    expect(sent(bridge, 'open_mini_player')).toEqual([{}]);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('the update check', () => {
  it.each([
    [
      'an offer opens the update dialog',
      (b: FakeBridge) => b.answerOp('updater:check', { version: '1.0.0', body: null, date: null }),
      true,
    ],
    ['nothing offered opens nothing', (b: FakeBridge) => b, false],
    ['a failure stays silent', (b: FakeBridge) => b.failOp('updater:check', 'network down'), false],
  ])('runs once, 5 s after the Sidebar is shown: %s', async (_, script, opens) => {
    vi.useFakeTimers();
    const bridge = script(bridgeWithData());
    render(<Sidebar />);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS - 1));
    expect(bridge.ops).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    // An opened update dialog then makes its own check.
    expect(bridge.ops.map((o) => o.name)).toEqual(opens ? ['updater:check', 'updater:check'] : ['updater:check']);
    expect(document.querySelector('[data-dialog-layer="update"]') !== null).toBe(opens);
  });

  it.each([
    ['the desktop web view', {}, true],
    ['a browser shell that updates the program (Windows)', { shell: 'browser', updates: true }, true],
    ['a browser shell without the update facility', { shell: 'browser' }, false],
  ])('in %s: the timed check and the More menu entry', async (_, options, offered) => {
    vi.useFakeTimers();
    const bridge = bridgeWithData(options);
    render(<Sidebar />);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS));
    expect(bridge.ops.map((o) => o.name)).toEqual(offered ? ['updater:check'] : []);
    vi.useRealTimers();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    expect(screen.queryByText(/Check for Updates/) !== null).toBe(offered);
  });

  it('is dropped when the Sidebar goes first', async () => {
    vi.useFakeTimers();
    const bridge = bridgeWithData();
    const { unmount } = render(<Sidebar />);
    unmount();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS * 2);
    expect(bridge.ops).toEqual([]);
  });
});
