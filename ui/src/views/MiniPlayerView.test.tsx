import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeSyncChannel, SYNC_CHANNEL } from '../stores/windowSync';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { MINI_POLL_MS, MiniPlayerView } from './MiniPlayerView';

type Running = { is_recording?: boolean; is_playing?: boolean; is_script_running?: boolean };

function miniBridge(running: Running = {}): FakeBridge {
  return installFakeBridge({ label: 'mini_player', answers: { ...running } });
}

const status = () => document.querySelector('[data-status]')!.textContent;
const dot = () => document.querySelector<HTMLElement>('[data-status-dot]')!;
const buttons = () => screen.getAllByRole('button').map((b) => b.textContent);
const polls = (bridge: FakeBridge) => bridge.commandNames().filter((c) => c === 'is_playing').length;

describe('with fake timers', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

  // The bridge is installed first: the view asks it at once.
  async function renderMini(_bridge: FakeBridge) {
    const view = render(<MiniPlayerView />);
    await tick();
    return view;
  }

  it.each([
    [{}, 'velistra — Idle', 'rgb(71, 85, 105)', false, ['✕']],
    [{ is_recording: true }, 'velistra — Recording', 'rgb(239, 68, 68)', true, ['⏹', '✕']],
    [{ is_playing: true }, 'velistra — Playing', 'rgb(74, 222, 128)', true, ['⏸', '⏹', '✕']],
    [{ is_script_running: true }, 'velistra — Running', 'rgb(74, 222, 128)', true, ['⏸', '⏹', '✕']],
  ])('polled %o shows %j', async (running, text, colour, pulsing, shown) => {
    await renderMini(miniBridge(running));
    expect(status()).toBe(text);
    expect(dot().style.background).toBe(colour);
    expect(dot().classList.contains('animate-pulse')).toBe(pulsing);
    expect(buttons()).toEqual(shown);
  });

  it('polls at once and every 500 ms, tells the shell it listens, and stops polling when taken down', async () => {
    const bridge = miniBridge();
    const { unmount } = await renderMini(bridge);
    expect(bridge.isReady()).toBe(true);
    expect(bridge.commandNames()).toEqual(['is_recording', 'is_playing', 'is_script_running']);
    bridge.answer('is_playing', true);
    await tick(MINI_POLL_MS);
    expect([polls(bridge), status()]).toEqual([2, 'velistra — Playing']);
    unmount();
    await tick(MINI_POLL_MS * 4);
    expect(polls(bridge)).toBe(2);
    expect(bridge.listenerCount('playback_stopped')).toBe(0);
  });

  it('keeps its display when a poll fails', async () => {
    const bridge = miniBridge({ is_playing: true });
    await renderMini(bridge);
    bridge.answer('is_playing', false).fail('is_script_running', 'x');
    await tick(MINI_POLL_MS);
    expect(status()).toBe('velistra — Playing');
  });

  it('shows the end of a run at once, before the next poll', async () => {
    const bridge = miniBridge({ is_playing: true, is_script_running: true });
    await renderMini(bridge);
    await act(async () => bridge.emit('playback_stopped', 'M'));
    expect(status()).toBe('velistra — Running');
    await act(async () => bridge.emit('script_stopped', 'S'));
    expect(status()).toBe('velistra — Idle');
  });

  it.each([
    ['playback', { is_playing: true }, 'pause_playback', 'resume_playback', 'Playing'],
    ['script', { is_script_running: true }, 'pause_script', 'resume_script', 'Running'],
  ])('pauses and resumes the %s', async (_, running, pause, resume, word) => {
    const bridge = miniBridge(running);
    await renderMini(bridge);
    fireEvent.click(screen.getByTitle('Pause'));
    await tick();
    expect([status(), dot().style.background, buttons()[0]]).toEqual(['velistra — Paused', 'rgb(250, 204, 21)', '▶']);
    await tick(MINI_POLL_MS); // a poll that still sees the run keeps the pause
    expect(status()).toBe('velistra — Paused');
    fireEvent.click(screen.getByTitle('Resume'));
    await tick();
    expect(status()).toBe(`velistra — ${word}`);
    expect(bridge.commandNames().filter((c) => !c.startsWith('is_'))).toEqual([pause, resume]);
  });

  it('keeps the pause as it was when the command fails, and forgets it when the run is gone', async () => {
    const bridge = miniBridge({ is_playing: true }).fail('resume_playback', 'x');
    await renderMini(bridge);
    fireEvent.click(screen.getByTitle('Pause'));
    await tick();
    fireEvent.click(screen.getByTitle('Resume'));
    await tick();
    expect(status()).toBe('velistra — Paused');
    bridge.answer('is_playing', false).answer('is_script_running', true);
    await tick(MINI_POLL_MS);
    expect(status()).toBe('velistra — Running'); // not shown paused: the script's own flag is clear
  });

  it.each([
    [{ is_playing: true, is_recording: true }, 'stop_playback'],
    [{ is_script_running: true }, 'stop_script'],
  ])('stop with %o sends %s at once', async (running, command) => {
    const bridge = miniBridge(running);
    await renderMini(bridge);
    fireEvent.click(screen.getByTitle('Stop'));
    await tick();
    expect(bridge.commandNames().filter((c) => !c.startsWith('is_'))).toEqual([command]);
  });

  it('asks in the view before the stop throws a recording away', async () => {
    const bridge = miniBridge({ is_recording: true });
    await renderMini(bridge);
    fireEvent.click(screen.getByTitle('Stop'));
    expect([status(), buttons()]).toEqual(['Discard recording?', ['Discard', 'Cancel']]);
    fireEvent.click(screen.getByText('Cancel'));
    expect(status()).toBe('velistra — Recording');
    fireEvent.click(screen.getByTitle('Stop'));
    fireEvent.click(screen.getByText('Discard'));
    await tick();
    expect(bridge.commandNames().filter((c) => !c.startsWith('is_'))).toEqual(['cancel_recording']);
    expect(status()).toBe('velistra — Recording'); // until the next poll shows it gone
    fireEvent.click(screen.getByTitle('Stop'));
    bridge.answer('is_recording', false);
    await tick(MINI_POLL_MS); // the recording ended elsewhere: no question left
    expect([status(), buttons()]).toEqual(['velistra — Idle', ['✕']]);
  });

  it('closes itself, and moves the window from anywhere but a button', async () => {
    const bridge = miniBridge().fail('start_mini_player_drag', 'x');
    await renderMini(bridge);
    const text = document.querySelector('[data-status]')!;
    expect(fireEvent.mouseDown(text)).toBe(false); // default suppressed
    fireEvent.mouseDown(document.querySelector('[data-view="mini-player"]')!, { button: 2 });
    fireEvent.mouseDown(screen.getByTitle('Close'));
    fireEvent.click(screen.getByTitle('Close'));
    await tick();
    expect(bridge.commandNames().filter((c) => !c.startsWith('is_'))).toEqual([
      'start_mini_player_drag',
      'start_mini_player_drag',
      'close_mini_player',
    ]);
  });
});

describe('the pause the main window made', () => {
  it('shows a pause or a resume the main window reports', async () => {
    installFakeBridge({ label: 'mini_player', answers: { is_playing: true } });
    const main = new BroadcastChannel(SYNC_CHANNEL);
    try {
      render(<MiniPlayerView />);
      await waitFor(() => expect(status()).toBe('velistra — Playing'));
      main.postMessage({ type: 'paused', kind: 'macro', paused: true });
      await waitFor(() => expect(status()).toBe('velistra — Paused'));
      main.postMessage({ type: 'paused', kind: 'macro', paused: false });
      await waitFor(() => expect(status()).toBe('velistra — Playing'));
    } finally {
      main.close();
    }
  });

  it('tells the main window of its own pause', async () => {
    const bridge = installFakeBridge({ label: 'mini_player', answers: { is_playing: true } });
    const main = new BroadcastChannel(SYNC_CHANNEL);
    const heard: unknown[] = [];
    main.onmessage = (e) => heard.push(e.data);
    try {
      render(<MiniPlayerView />);
      await waitFor(() => expect(status()).toBe('velistra — Playing'));
      fireEvent.click(screen.getByTitle('Pause'));
      await waitFor(() => expect(heard).toHaveLength(1));
      expect(heard).toEqual([{ type: 'paused', kind: 'macro', paused: true }]);
      fireEvent.click(screen.getByTitle('Stop'));
      await waitFor(() => expect(bridge.commandNames()).toContain('stop_playback'));
    } finally {
      main.close();
    }
  });

  it('without a channel, follows the pause key by itself while a run is polled', async () => {
    const saved = globalThis.BroadcastChannel;
    closeSyncChannel();
    // @ts-expect-error: a web view without broadcast channels
    delete globalThis.BroadcastChannel;
    try {
      const bridge = installFakeBridge({ label: 'mini_player' });
      render(<MiniPlayerView />);
      await waitFor(() => expect(bridge.isReady()).toBe(true));
      await act(async () => bridge.emit('pause_toggle_requested', null)); // nothing runs: nothing to show
      expect(status()).toBe('velistra — Idle');
      bridge.answer('is_script_running', true);
      await waitFor(() => expect(status()).toBe('velistra — Running'), { timeout: 2000 });
      await act(async () => bridge.emit('pause_toggle_requested', null));
      expect(status()).toBe('velistra — Paused');
      await act(async () => bridge.emit('pause_toggle_requested', null));
      expect(status()).toBe('velistra — Running');
    } finally {
      globalThis.BroadcastChannel = saved;
      closeSyncChannel();
    }
  });
});
