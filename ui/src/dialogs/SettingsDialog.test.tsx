import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS, useAppStore } from '../stores/appStore';
import { useLanguageStore } from '../stores/languageStore';
import { installClipboard } from '../test/clipboard';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { useThemeStore } from '../theme/themeStore';
import { SettingsDialog } from './SettingsDialog';

const openTab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
const slotButton = (slot: string) => document.querySelector<HTMLButtonElement>(`[data-slot="${slot}"]`)!;
const press = (code: string) => fireEvent.keyDown(window, { code, key: code });
const names = (bridge: FakeBridge) => bridge.commandNames().filter((c) => c !== 'get_mcp_token');

async function renderDialog(bridge: FakeBridge = installFakeBridge()) {
  const onClose = vi.fn();
  render(<SettingsDialog onClose={onClose} />);
  await act(flush);
  return { bridge, onClose };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('frame', () => {
  it.each([
    ['ja', ['外観', 'ホットキー', '記録・再生', '高度な設定']],
    ['en', ['Appearance', 'Hotkeys', 'Recording', 'Advanced']],
    ['de', ['Appearance', 'Hotkeys', 'Recording', 'Advanced']],
  ])('names the tabs in %s and starts at the first', async (lang, labels) => {
    useLanguageStore.setState({ lang });
    await renderDialog();
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((tab) => tab.textContent)).toEqual(labels);
    expect(tabs[0]).toHaveAttribute('aria-selected', 'true');
  });

  it('closes on the backdrop and on ✕, not on a click inside', async () => {
    const { onClose } = await renderDialog();
    const box = screen.getByRole('dialog');
    fireEvent.mouseDown(box);
    fireEvent.click(box);
    expect(onClose).not.toHaveBeenCalled();
    const backdrop = box.parentElement!;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('appearance', () => {
  it('switches language, theme and accent at once', async () => {
    await renderDialog();
    fireEvent.change(screen.getByRole('combobox', { name: 'Language' }), { target: { value: 'ja' } });
    expect(useLanguageStore.getState().lang).toBe('ja');
    expect(screen.getAllByRole('tab')[0]).toHaveTextContent('外観');
    fireEvent.click(screen.getByTitle('ライト'));
    expect(useThemeStore.getState().themeId).toBe('light');
    expect(document.documentElement.style.getPropertyValue('--bg-app')).toBe('#f0f2f5');
    fireEvent.click(screen.getByRole('button', { name: 'ローズ' }));
    expect(useThemeStore.getState().accentId).toBe('rose');
  });

  it('offers a reset only while a colour is set', async () => {
    await renderDialog();
    expect(screen.queryByRole('button', { name: 'Reset All' })).toBeNull();
    fireEvent.input(screen.getByLabelText('Play'), { target: { value: '#112233' } });
    expect(useThemeStore.getState().playColor).toBe('#112233');
    fireEvent.click(screen.getByRole('button', { name: 'Reset All' }));
    expect(useThemeStore.getState().playColor).toBe('');
    expect(screen.queryByRole('button', { name: 'Reset All' })).toBeNull();
  });
});

describe('hotkey capture', () => {
  it('sends an accepted key and reloads the settings; the window handler never sees the key', async () => {
    const { bridge } = await renderDialog(
      installFakeBridge().answer('get_settings', { ...DEFAULT_SETTINGS, play_hotkey: 'F8' }),
    );
    openTab('Hotkeys');
    const other = vi.fn();
    window.addEventListener('keydown', other);
    fireEvent.click(slotButton('play'));
    expect(slotButton('play')).toHaveTextContent('Press a key…');
    expect(useAppStore.getState().capturingHotkey).toBe(true);
    await act(async () => {
      press('F8');
      await flush();
    });
    window.removeEventListener('keydown', other);
    expect(other).not.toHaveBeenCalled();
    // The native event of the same key press comes a moment later; the flag still covers it.
    expect(useAppStore.getState().capturingHotkey).toBe(true);
    await vi.waitFor(() => expect(useAppStore.getState().capturingHotkey).toBe(false));
    expect(bridge.calls.filter((c) => c.cmd !== 'get_mcp_token')).toEqual([
      { cmd: 'set_play_hotkey', args: { key: 'F8' } },
      { cmd: 'get_settings', args: {} },
    ]);
    expect(slotButton('play')).toHaveTextContent('F8');
  });

  it.each([
    ['the record key while capturing play', 'play', 'F9', '"F9" is already assigned to "Record Start/Stop"'],
    ['the right Alt key', 'record', 'AltRight', 'Unsupported key: AltRight'],
    ['a keypad key', 'record', 'NumpadAdd', 'Unsupported key: NumpadAdd'],
    ['the left Ctrl key alone', 'pause', 'ControlLeft', 'A modifier key on its own cannot be a hotkey'],
    ['a letter', 'record', 'KeyR', '"R" is needed for typing and cannot be a hotkey'],
  ])('refuses %s with a message and sends nothing', async (_what, slot, code, message) => {
    const { bridge } = await renderDialog();
    openTab('Hotkeys');
    fireEvent.click(slotButton(slot));
    press(code);
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(names(bridge)).toEqual([]);
    expect(slotButton(slot)).not.toHaveTextContent('Press a key…');
  });

  it('sends the key already assigned to the same slot again', async () => {
    const { bridge } = await renderDialog();
    openTab('Hotkeys');
    fireEvent.click(slotButton('play'));
    await act(async () => press('F5'));
    expect(bridge.calls[1]).toEqual({ cmd: 'set_play_hotkey', args: { key: 'F5' } });
  });

  it('cancels on Escape, which clears the error', async () => {
    const { bridge } = await renderDialog();
    openTab('Hotkeys');
    fireEvent.click(slotButton('record'));
    press('AltRight');
    expect(screen.getByRole('alert')).toBeInTheDocument();
    fireEvent.click(slotButton('record'));
    expect(screen.queryByRole('alert')).toBeNull();
    press('Escape');
    expect(names(bridge)).toEqual([]);
    expect(slotButton('record')).toHaveTextContent('F9');
    await vi.waitFor(() => expect(useAppStore.getState().capturingHotkey).toBe(false));
  });

  it('shows the native refusal and keeps the old key', async () => {
    const bridge = installFakeBridge().fail('set_pause_hotkey', '不明なキー: PRINTSCREEN');
    await renderDialog(bridge);
    openTab('Hotkeys');
    fireEvent.click(slotButton('pause'));
    await act(async () => {
      press('PrintScreen');
      await flush();
    });
    expect(screen.getByRole('alert')).toHaveTextContent('不明なキー: PRINTSCREEN');
    expect(names(bridge)).toEqual(['set_pause_hotkey']);
    expect(slotButton('pause')).toHaveTextContent('F6');
  });

  it('moves the capture to another slot', async () => {
    const { bridge } = await renderDialog();
    openTab('Hotkeys');
    fireEvent.click(slotButton('record'));
    fireEvent.click(slotButton('pause'));
    expect(slotButton('record')).toHaveTextContent('F9');
    await act(async () => press('F7'));
    expect(bridge.calls[1]).toEqual({ cmd: 'set_pause_hotkey', args: { key: 'F7' } });
  });

  it('drops a capture with the dialog', async () => {
    const bridge = installFakeBridge();
    const { unmount } = render(<SettingsDialog onClose={() => {}} />);
    openTab('Hotkeys');
    fireEvent.click(slotButton('record'));
    unmount();
    await vi.waitFor(() => expect(useAppStore.getState().capturingHotkey).toBe(false));
    press('F7');
    expect(names(bridge)).toEqual([]);
  });
});

describe('recording tab', () => {
  it('shows the interval and threshold values', async () => {
    await renderDialog(installFakeBridge());
    useAppStore.setState({ settings: { ...DEFAULT_SETTINGS, mouse_move_interval_ms: 50 } });
    openTab('Recording');
    expect(screen.getByText('50ms')).toBeInTheDocument();
    expect(screen.getByText('0.85')).toBeInTheDocument();
    act(() => useAppStore.setState({ settings: DEFAULT_SETTINGS }));
    expect(screen.getByText('Off')).toBeInTheDocument();
  });

  it('sends slider values one at a time, the last one always', async () => {
    const first = deferred<null>();
    const bridge = installFakeBridge().answer('set_mouse_move_interval', ({ ms }) =>
      ms === 10 ? first.promise : null,
    );
    await renderDialog(bridge);
    openTab('Recording');
    const slider = screen.getByRole('slider', { name: 'Mouse Move Throttle' });
    for (const ms of ['10', '20', '30', '40']) fireEvent.change(slider, { target: { value: ms } });
    expect(screen.getByText('40ms')).toBeInTheDocument();
    await act(async () => {
      first.resolve(null);
      await flush();
      await flush();
    });
    expect(bridge.calls.filter((c) => c.cmd === 'set_mouse_move_interval').map((c) => c.args)).toEqual([
      { ms: 10 },
      { ms: 40 },
    ]);
    expect(names(bridge).filter((c) => c === 'get_settings')).toHaveLength(2);
    // The slider stayed where it was put while the answers came in.
    expect(screen.getByText('40ms')).toBeInTheDocument();
  });

  it('sends the threshold as a number and shows a failure', async () => {
    const bridge = installFakeBridge().fail('set_find_image_threshold', '閾値は 0.0〜1.0 の範囲で指定してください');
    await renderDialog(bridge);
    openTab('Recording');
    const slider = screen.getByRole('slider', { name: 'Image Match Threshold' });
    expect(slider).toHaveAttribute('min', '0.5');
    expect(slider).toHaveAttribute('max', '0.99');
    await act(async () => {
      fireEvent.change(slider, { target: { value: '0.9' } });
      await flush();
    });
    expect(bridge.calls[1]).toEqual({ cmd: 'set_find_image_threshold', args: { threshold: 0.9 } });
    expect(screen.getByRole('alert')).toHaveTextContent('閾値は 0.0〜1.0 の範囲で指定してください');
    expect(names(bridge)).not.toContain('get_settings');
    expect(screen.getByText('0.90')).toBeInTheDocument();
  });

  it('flips relative coordinates and follows the reloaded settings', async () => {
    const bridge = installFakeBridge().answer('get_settings', { ...DEFAULT_SETTINGS, use_relative_coords: true });
    await renderDialog(bridge);
    openTab('Recording');
    const toggle = screen.getByRole('switch', { name: 'Relative Coordinate Mode' });
    await act(async () => {
      fireEvent.click(toggle);
      await flush();
    });
    expect(bridge.calls.slice(1)).toEqual([
      { cmd: 'set_relative_coords_mode', args: { enabled: true } },
      { cmd: 'get_settings', args: {} },
    ]);
    expect(toggle).toHaveAttribute('aria-checked', 'true');
  });
});

describe('advanced tab', () => {
  const portField = () => screen.getByLabelText('MCP Port');

  it.each(['80', '70000', ''])('refuses the port %j and sends nothing', async (text) => {
    const { bridge } = await renderDialog();
    openTab('Advanced');
    fireEvent.change(portField(), { target: { value: text } });
    fireEvent.keyDown(portField(), { key: 'Enter' });
    expect(screen.getByRole('alert')).toHaveTextContent('Port must be between 1024 and 65535');
    expect(names(bridge)).toEqual([]);
  });

  it('sends a new port once and copies the address with it only after the clipboard has it', async () => {
    const clipboard = installClipboard();
    const bridge = installFakeBridge().answer('get_mcp_token', 'tok123');
    await renderDialog(bridge);
    openTab('Advanced');
    fireEvent.change(portField(), { target: { value: '39001' } });
    await act(async () => {
      fireEvent.keyDown(portField(), { key: 'Enter' });
      fireEvent.blur(portField());
      await flush();
    });
    expect(bridge.calls.slice(1)).toEqual([
      { cmd: 'set_mcp_port', args: { port: 39001 } },
      { cmd: 'get_settings', args: {} },
    ]);
    vi.useFakeTimers();
    const copy = screen.getByRole('button', { name: 'Copy URL' });
    fireEvent.click(copy);
    expect(clipboard.written).toEqual(['http://127.0.0.1:39001/mcp?token=tok123']);
    expect(copy).toHaveTextContent('Copy URL');
    await act(async () => clipboard.settle());
    expect(copy).toHaveTextContent('Copied ✓');
    act(() => vi.advanceTimersByTime(2000));
    expect(copy).toHaveTextContent('Copy URL');
    fireEvent.click(copy);
    await act(async () => clipboard.settle(false));
    expect(copy).toHaveTextContent('Copy URL');
  });

  it('shows a failed port change as the port error', async () => {
    const bridge = installFakeBridge().fail('set_mcp_port', '設定ファイルのアトミック書き込みに失敗しました');
    await renderDialog(bridge);
    openTab('Advanced');
    fireEvent.change(portField(), { target: { value: '40000' } });
    await act(async () => {
      fireEvent.blur(portField());
      await flush();
    });
    expect(screen.getByRole('alert')).toHaveTextContent('設定ファイルのアトミック書き込みに失敗しました');
    expect(names(bridge)).toEqual(['set_mcp_port']);
  });

  it('masks the token until it is shown', async () => {
    await renderDialog(installFakeBridge().answer('get_mcp_token', 'secret-token'));
    openTab('Advanced');
    const token = screen.getByTestId('mcp-token');
    expect(token).not.toHaveTextContent('secret-token');
    fireEvent.click(within(token).getByRole('button', { name: 'Show' }));
    expect(token).toHaveTextContent('secret-token');
    fireEvent.click(within(token).getByRole('button', { name: 'Hide' }));
    expect(token).not.toHaveTextContent('secret-token');
  });

  it('leaves out the token rows when the token cannot be read', async () => {
    await renderDialog(installFakeBridge().fail('get_mcp_token', 'x'));
    openTab('Advanced');
    expect(screen.queryByTestId('mcp-token')).toBeNull();
    expect(portField()).toHaveValue(39000);
  });
});
