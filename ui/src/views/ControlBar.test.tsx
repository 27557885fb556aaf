import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAppStore, type AppData } from '../stores/appStore';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { macro, macroMeta, runs, script, scriptMeta } from '../test/fixtures';
import { subscribeAppEvents } from './appEvents';
import { ControlBar, DONE_NOTE_MS } from './ControlBar';

const macroSelected: Partial<AppData> = { selectionType: 'macro', selectedId: 'm', selectedMacro: macro('m') };
const scriptSelected: Partial<AppData> = {
  selectionType: 'script',
  selectedScriptId: 's',
  selectedScript: script('s'),
};

let unsubscribe = () => {};

function setup(state: Partial<AppData>, props: { showHistory?: boolean; onToggleHistory?: () => void } = {}) {
  const bridge = installFakeBridge({ holdUntilReady: false });
  useAppStore.setState(state);
  // The main window's own handling of the run events, which the bar follows.
  unsubscribe = subscribeAppEvents({ appendPrint: () => {}, setPortError: () => {} });
  render(<ControlBar showHistory={props.showHistory ?? false} onToggleHistory={props.onToggleHistory ?? (() => {})} />);
  return bridge;
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const sent = (bridge: FakeBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

afterEach(() => {
  unsubscribe();
  vi.useRealTimers();
});

describe('ControlBar', () => {
  it.each([
    ['Play', 'nothing selected', {}, true],
    ['Play', 'a macro selected', macroSelected, false],
    ['Play', 'a recording', { ...macroSelected, isRecording: true }, true],
    ['Play', 'a script run', { ...macroSelected, ...runs({ script: { running: true } }) }, true],
    ['Run', 'no script selected', { selectionType: 'script' }, true],
    ['Run', 'a script selected', scriptSelected, false],
    ['Run', 'a recording', { ...scriptSelected, isRecording: true }, true],
    ['Run', 'a playback', { ...scriptSelected, ...runs({ macro: { running: true } }) }, true],
    ['Run', 'a script deleted elsewhere', { ...scriptSelected, selectedScriptGone: true }, true],
  ] as const)('%s button with %s is disabled: %s', (label, _, state, disabled) => {
    setup(state);
    expect(button(new RegExp(`^${label} \\(F5\\)`))).toHaveProperty('disabled', disabled);
  });

  it('starts with the speed and repeat of its mode; each mode keeps its own pair', async () => {
    const bridge = setup(macroSelected);
    const [speed, loop] = screen.getAllByRole('combobox') as [HTMLElement, HTMLElement];
    await userEvent.selectOptions(speed, '×2.0');
    await userEvent.selectOptions(loop, '∞');
    await userEvent.click(button('Play (F5)'));
    expect(sent(bridge, 'start_playback')).toEqual([{ id: 'm', speed: 2, loopCount: 0 }]);
    act(() => useAppStore.setState({ ...scriptSelected, ...runs({ macro: { running: false } }) }));
    await userEvent.click(button('Run (F5)'));
    expect(sent(bridge, 'run_script')).toEqual([{ id: 's', speed: 1, loopCount: 1 }]);
  });

  it('sends one start at a time and shows a failed one until the next run starts', async () => {
    const answer = deferred<null>();
    const bridge = setup(macroSelected).answer('start_playback', () => answer.promise);
    fireEvent.click(button('Play (F5)'));
    fireEvent.click(button('Play (F5)'));
    answer.reject('マクロファイルの読み込みに失敗: m');
    await act(flush);
    expect(sent(bridge, 'start_playback')).toHaveLength(1);
    expect(screen.getByRole('alert')).toHaveTextContent('マクロファイルの読み込みに失敗: m');
    expect(screen.getByRole('alert')).toHaveAttribute('title', 'マクロファイルの読み込みに失敗: m');
    expect(useAppStore.getState().runs.macro.running).toBe(false);
    act(() => useAppStore.setState(runs({ macro: { running: true } })));
    act(() => useAppStore.setState(runs({ macro: { running: false } })));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows why a script did not start, with the running flag back off', async () => {
    setup(scriptSelected).fail('run_script', '行 1: 不明なコマンド: FOO');
    await userEvent.click(button('Run (F5)'));
    expect(screen.getByRole('alert')).toHaveTextContent('行 1: 不明なコマンド: FOO');
    expect(useAppStore.getState().runs.script.running).toBe(false);
  });

  it.each([
    ['stays while the same script is read again', { selectedScript: script('s') }, true],
    [
      'goes once the fixed script is saved',
      { selectedScript: { ...script('s', 'Script s', 'LOOP 2'), updated_at: 'later' } },
      false,
    ],
    ['goes when another script is shown', { selectedScriptId: 't', selectedScript: script('t') }, false],
    ['goes when a macro is shown', macroSelected, false],
  ] as const)("a script's refused start %s", async (_, next, stays) => {
    setup(scriptSelected).fail('run_script', "行 3: LOOP の回数が無効です: 'a'");
    await userEvent.click(button('Run (F5)'));
    expect(screen.getByRole('alert')).toHaveTextContent('LOOP の回数が無効です');
    act(() => useAppStore.setState(next));
    expect(screen.queryByRole('alert') !== null).toBe(stays);
  });

  it('while a macro plays: pause, resume, progress and stop; a script selected meanwhile shows its own layout', async () => {
    const bridge = setup({ ...macroSelected, ...runs({ macro: { running: true } }) });
    expect(screen.getByText('Running…')).toBeInTheDocument();
    act(() => useAppStore.setState(runs({ macro: { progress: { step_index: 1, total: 4 } } })));
    expect(screen.getByText('2 / 4')).toBeInTheDocument();
    expect((document.querySelector('.progress-fill') as HTMLElement).style.width).toBe('50%');
    await userEvent.click(button('Pause (F6)'));
    expect(screen.getByText('Paused')).toBeInTheDocument();
    act(() => useAppStore.setState(scriptSelected));
    expect(button('Run (F5)')).toBeDisabled();
    act(() => useAppStore.setState(macroSelected));
    await userEvent.click(button('Resume (F6)'));
    act(() => useAppStore.setState(runs({ macro: { progress: { step_index: 0, total: 0 } } })));
    expect((document.querySelector('.progress-fill') as HTMLElement).style.width).toBe('0%');
    await userEvent.click(button('Stop (F5)'));
    expect(bridge.commandNames()).toEqual(['pause_playback', 'resume_playback', 'stop_playback']);
    expect(button('Play (F5)')).toBeEnabled();
  });

  it('names the item whose run it shows, also a run started elsewhere of another item', async () => {
    const bridge = setup({
      ...scriptSelected,
      scripts: [scriptMeta('s', 'Script s'), scriptMeta('o', 'Agent script')],
      macros: [macroMeta('m', 'Macro m'), macroMeta('m2', 'Agent macro')],
    });
    const named = () => document.querySelector('[data-run-item]')?.textContent;
    await act(flush);
    await act(async () => bridge.emit('script_progress', { step: 11, total: 18, id: 'o' }));
    expect(named()).toBe('Agent script');
    expect(screen.getByText('12 / 18')).toBeInTheDocument();
    act(() => useAppStore.setState(runs({ script: { paused: true } })));
    expect(screen.getByText('Paused')).toBeInTheDocument();
    expect(named()).toBe('Agent script');
    bridge.answer('take_run_status', 'ok');
    bridge.emit('script_stopped', 'Agent script');
    await act(flush);
    await act(flush);
    expect(screen.getByText('✓ Done')).toBeInTheDocument();
    expect(named()).toBe('Agent script');

    act(() => useAppStore.setState(macroSelected));
    await act(async () => bridge.emit('playback_progress', { step_index: 0, total: 3, id: 'm2' }));
    expect(named()).toBe('Agent macro');
  });

  it('shows a failed pause and keeps the paused flag', async () => {
    setup({ ...scriptSelected, ...runs({ script: { running: true } }) }).fail('pause_script', 'pause refused');
    await userEvent.click(button('Pause (F6)'));
    expect(screen.getByRole('alert')).toHaveTextContent('pause refused');
    expect(useAppStore.getState().runs.script.paused).toBe(false);
  });

  describe('the done note', () => {
    // The run ends; the native side says how.
    const scriptEnds = async (bridge: FakeBridge, status: unknown) => {
      bridge.answer('take_run_status', status);
      bridge.emit('script_stopped', 'Script s');
      await act(flush);
      await act(flush);
    };
    const run = async () => {
      await act(flush);
      await userEvent.click(button('Run (F5)'));
    };

    it.each<[string, unknown, boolean]>([
      ['finished', 'ok', true],
      ['stopped (here, in the mini player, by a hotkey, by an agent)', 'stopped', false],
      ['failed', 'error', false],
      ['of an end the native side cannot name', null, true],
    ])('after a run %s shows: %s', async (_, status, shows) => {
      const bridge = setup(scriptSelected);
      await run();
      await scriptEnds(bridge, status);
      expect(sent(bridge, 'take_run_status')).toEqual([{ targetType: 'script', name: 'Script s' }]);
      expect(screen.queryByText('✓ Done') !== null).toBe(shows);
    });

    it('shows for a script run started elsewhere, not for a macro playback', async () => {
      const bridge = setup(scriptSelected);
      await act(flush);
      bridge.answer('take_run_status', 'ok');
      bridge.emit('playback_stopped', 'Macro m');
      await act(flush);
      await act(flush);
      expect(screen.queryByText('✓ Done')).toBeNull();
      await scriptEnds(bridge, 'ok');
      expect(screen.getByText('✓ Done')).toBeInTheDocument();
    });

    it('goes after three seconds', async () => {
      const bridge = setup(scriptSelected);
      await run();
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      bridge.answer('take_run_status', 'ok');
      bridge.emit('script_stopped', 'Script s');
      await act(async () => {
        await Promise.resolve();
        await Promise.resolve();
        await Promise.resolve();
      });
      expect(screen.getByText('✓ Done')).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(DONE_NOTE_MS - 1));
      expect(screen.getByText('✓ Done')).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByText('✓ Done')).toBeNull();
    });
  });

  it.each([
    [false, true, true, 1],
    [false, true, false, 0],
    [false, false, false, 1],
    [true, true, false, 1],
  ])(
    'history button (shown %s, unsaved text %s, user agrees %s) toggles %s times',
    async (showHistory, dirty, agrees, toggles) => {
      const confirm = vi.spyOn(window, 'confirm').mockReturnValue(agrees);
      const onToggleHistory = vi.fn();
      setup({ ...scriptSelected, scriptContentDirty: dirty }, { showHistory, onToggleHistory });
      await userEvent.click(button('History'));
      expect(onToggleHistory).toHaveBeenCalledTimes(toggles);
      expect(confirm).toHaveBeenCalledTimes(dirty && !showHistory ? 1 : 0);
    },
  );
});
