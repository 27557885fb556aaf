import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAppStore, type AppData } from '../stores/appStore';
import { noteStopAsked } from '../stores/runStatus';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { macro, script } from '../test/fixtures';
import { subscribeAppEvents } from './appEvents';
import { ControlBar, DONE_NOTE_MS } from './ControlBar';

const macroSelected: Partial<AppData> = { selectionType: 'macro', selectedId: 'm', selectedMacro: macro('m') };
const scriptSelected: Partial<AppData> = { selectionType: 'script', selectedScriptId: 's', selectedScript: script('s') };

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
const scriptEnds = (bridge: FakeBridge) => act(() => bridge.emit('script_stopped', 'Script s'));

afterEach(() => {
  unsubscribe();
  vi.useRealTimers();
});

describe('ControlBar', () => {
  it.each([
    ['Play', 'nothing selected', {}, true],
    ['Play', 'a macro selected', macroSelected, false],
    ['Play', 'a recording', { ...macroSelected, isRecording: true }, true],
    ['Play', 'a script run', { ...macroSelected, isScriptRunning: true }, true],
    ['Run', 'no script selected', { selectionType: 'script' }, true],
    ['Run', 'a script selected', scriptSelected, false],
    ['Run', 'a recording', { ...scriptSelected, isRecording: true }, true],
    ['Run', 'a playback', { ...scriptSelected, isPlaying: true }, true],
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
    act(() => useAppStore.setState({ ...scriptSelected, isPlaying: false }));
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
    expect(useAppStore.getState().isPlaying).toBe(false);
    act(() => useAppStore.setState({ isPlaying: true }));
    act(() => useAppStore.setState({ isPlaying: false }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows why a script did not start, with the running flag back off', async () => {
    setup(scriptSelected).fail('run_script', '行 1: 不明なコマンド: FOO');
    await userEvent.click(button('Run (F5)'));
    expect(screen.getByRole('alert')).toHaveTextContent('行 1: 不明なコマンド: FOO');
    expect(useAppStore.getState().isScriptRunning).toBe(false);
  });

  it('while a macro plays: pause, resume, progress and stop; a script selected meanwhile shows its own layout', async () => {
    const bridge = setup({ ...macroSelected, isPlaying: true });
    expect(screen.getByText('Running…')).toBeInTheDocument();
    act(() => useAppStore.setState({ playbackProgress: { step_index: 1, total: 4 } }));
    expect(screen.getByText('2 / 4')).toBeInTheDocument();
    expect((document.querySelector('.progress-fill') as HTMLElement).style.width).toBe('50%');
    await userEvent.click(button('Pause (F6)'));
    expect(screen.getByText('Paused')).toBeInTheDocument();
    act(() => useAppStore.setState(scriptSelected));
    expect(button('Run (F5)')).toBeDisabled();
    act(() => useAppStore.setState(macroSelected));
    await userEvent.click(button('Resume (F6)'));
    act(() => useAppStore.setState({ playbackProgress: { step_index: 0, total: 0 } }));
    expect((document.querySelector('.progress-fill') as HTMLElement).style.width).toBe('0%');
    await userEvent.click(button('Stop (F5)'));
    expect(bridge.commandNames()).toEqual(['pause_playback', 'resume_playback', 'stop_playback']);
    expect(button('Play (F5)')).toBeEnabled();
  });

  it('shows a failed pause and keeps the paused flag', async () => {
    setup({ ...scriptSelected, isScriptRunning: true }).fail('pause_script', 'pause refused');
    await userEvent.click(button('Pause (F6)'));
    expect(screen.getByRole('alert')).toHaveTextContent('pause refused');
    expect(useAppStore.getState().isScriptPaused).toBe(false);
  });

  describe('the done note', () => {
    const run = async (bridge: FakeBridge) => {
      await act(flush);
      await userEvent.click(button('Run (F5)'));
      bridge.emit('script_print', 'hello');
    };

    it.each<[string, boolean, Partial<AppData>, (b: FakeBridge) => Promise<void>]>([
      ['a run that ends', true, scriptSelected, async (b) => (await run(b), scriptEnds(b))],
      [
        'a run started elsewhere',
        true,
        scriptSelected,
        async (b) => (await act(flush), act(() => useAppStore.setState({ isScriptRunning: true })), scriptEnds(b)),
      ],
      ['a run stopped here', false, scriptSelected, async (b) => (await run(b), await userEvent.click(button('Stop (F5)')))],
      [
        'a run the mini player stopped',
        false,
        scriptSelected,
        async (b) => (await run(b), noteStopAsked('script'), scriptEnds(b)),
      ],
      [
        'a run that ended on an error',
        false,
        scriptSelected,
        async (b) => (await run(b), b.emit('script_print', '[ERROR] 0 で割ることはできません'), scriptEnds(b)),
      ],
      [
        'a failed start',
        false,
        scriptSelected,
        async (b) => (b.fail('run_script', 'スクリプトファイルの読み込みに失敗: s'), await run(b)),
      ],
      [
        'a macro playback',
        false,
        { ...macroSelected, isPlaying: true },
        async () => act(() => useAppStore.setState({ ...scriptSelected, isPlaying: false })),
      ],
    ])('after %s shows: %s', async (_, shows, state, scenario) => {
      const bridge = setup(state);
      await scenario(bridge);
      expect(screen.queryByText('✓ Done') !== null).toBe(shows);
    });

    it('follows a run that ended before its start was answered, and goes after three seconds', async () => {
      const answer = deferred<null>();
      const bridge = setup(scriptSelected).answer('run_script', () => answer.promise);
      await act(flush);
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      fireEvent.click(button('Run (F5)'));
      scriptEnds(bridge);
      expect(screen.queryByText('✓ Done')).toBeNull();
      await act(async () => answer.resolve(null));
      expect(screen.getByText('✓ Done')).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(DONE_NOTE_MS - 1));
      expect(screen.getByText('✓ Done')).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByText('✓ Done')).toBeNull();
    });

    it('does not carry an error of a run this window never saw into the next run', async () => {
      const bridge = setup(scriptSelected);
      await act(flush);
      bridge.emit('script_print', '[ERROR] an agent run failed');
      bridge.emit('script_stopped', 'Other');
      await run(bridge);
      scriptEnds(bridge);
      expect(screen.getByText('✓ Done')).toBeInTheDocument();
    });
  });

  it.each([
    [false, true, true, 1],
    [false, true, false, 0],
    [false, false, false, 1],
    [true, true, false, 1],
  ])('history button (shown %s, unsaved text %s, user agrees %s) toggles %s times', async (showHistory, dirty, agrees, toggles) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(agrees);
    const onToggleHistory = vi.fn();
    setup({ ...scriptSelected, scriptContentDirty: dirty }, { showHistory, onToggleHistory });
    await userEvent.click(button('History'));
    expect(onToggleHistory).toHaveBeenCalledTimes(toggles);
    expect(confirm).toHaveBeenCalledTimes(dirty && !showHistory ? 1 : 0);
  });
});
