// Hotkey settings as the page sees key events: names of physical key codes and the matching of a
// setting such as "F9" or "Ctrl+Shift+K".

const NAMED_CODES: Readonly<Record<string, string>> = {
  Enter: 'ENTER',
  Space: 'SPACE',
  Tab: 'TAB',
  Escape: 'ESC',
  Backspace: 'BACKSPACE',
  Delete: 'DELETE',
  Insert: 'INSERT',
  Home: 'HOME',
  End: 'END',
  PageUp: 'PGUP',
  PageDown: 'PGDN',
  ArrowUp: 'UP',
  ArrowDown: 'DOWN',
  ArrowLeft: 'LEFT',
  ArrowRight: 'RIGHT',
};

const NAMEABLE = new Set(Object.values(NAMED_CODES));

/** The hotkey name of a physical key code ("KeyA" → "A", "F9" → "F9"), or null when it has none. */
export function keyCodeToHotkeyName(code: string): string | null {
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2] ?? null;
  if (/^F[0-9]{1,2}$/.test(code)) return code;
  return Object.hasOwn(NAMED_CODES, code) ? NAMED_CODES[code]! : null;
}

export interface Hotkey {
  /** The key's name, upper-cased as the native side reads it. */
  key: string;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
}

/** Splits a setting at "+"; the last part is the key. Names are read without regard to case. */
export function parseHotkey(setting: string): Hotkey {
  const parts = setting.split('+').map((p) => p.trim().toUpperCase());
  return {
    key: parts[parts.length - 1] ?? '',
    ctrl: parts.includes('CTRL'),
    shift: parts.includes('SHIFT'),
    alt: parts.includes('ALT'),
  };
}

/** Whether some key event can match the setting: its key is one the page can name. */
export function canNameHotkey(setting: string): boolean {
  const { key } = parseHotkey(setting);
  return /^(?:[A-Z0-9]|F[0-9]{1,2})$/.test(key) || NAMEABLE.has(key);
}

export interface KeyLike {
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** Whether a key event is the hotkey: the same key, and Ctrl, Shift and Alt exactly as set. */
export function matchesHotkey(event: KeyLike, setting: string): boolean {
  const name = keyCodeToHotkeyName(event.code);
  if (name === null) return false;
  const hotkey = parseHotkey(setting);
  return (
    name === hotkey.key &&
    event.ctrlKey === hotkey.ctrl &&
    event.shiftKey === hotkey.shift &&
    event.altKey === hotkey.alt
  );
}
