import type { AppSettings } from '../../bridge/types';
import { keyCodeToHotkeyName } from '../../shared/hotkeys';

export type HotkeySlot = 'record' | 'play' | 'pause';

/** The three slots in the order their conflicts are checked, with their settings field. */
export const HOTKEY_SLOTS: readonly { slot: HotkeySlot; field: keyof AppSettings }[] = [
  { slot: 'record', field: 'record_hotkey' },
  { slot: 'play', field: 'play_hotkey' },
  { slot: 'pause', field: 'pause_hotkey' },
];

// Keys a hotkey may use beyond those the window's own key handling can name.
const CAPTURE_ONLY_CODES: Readonly<Record<string, string>> = {
  ShiftLeft: 'SHIFT',
  ShiftRight: 'RSHIFT',
  ControlLeft: 'CTRL',
  ControlRight: 'RCTRL',
  AltLeft: 'ALT',
  MetaLeft: 'WIN',
  CapsLock: 'CAPSLOCK',
  PrintScreen: 'PRINTSCREEN',
  ScrollLock: 'SCROLLLOCK',
  Pause: 'PAUSE',
};

/**
 * The hotkey name of a physical key code ("KeyA" gives "A", "F9" stays "F9"), or null for a key
 * that cannot be offered (right Alt and Windows keys, the keypad, punctuation, media keys).
 */
export function captureKeyName(code: string): string | null {
  return keyCodeToHotkeyName(code) ?? (Object.hasOwn(CAPTURE_ONLY_CODES, code) ? CAPTURE_ONLY_CODES[code]! : null);
}

const MODIFIERS = new Set(['SHIFT', 'RSHIFT', 'CTRL', 'RCTRL', 'ALT', 'WIN']);
// A global hotkey is taken from every program: these keys would stop working for typing.
const TYPING = new Set(['SPACE', 'ENTER', 'TAB', 'BACKSPACE']);

export type HotkeyRefusal = 'modifier' | 'typing';

/** Why a named key cannot become a hotkey, or null when it can. */
export function hotkeyRefusal(name: string): HotkeyRefusal | null {
  if (MODIFIERS.has(name)) return 'modifier';
  if (TYPING.has(name) || /^[A-Z0-9]$/.test(name)) return 'typing';
  return null;
}

export type CaptureOutcome =
  | { kind: 'cancel' }
  | { kind: 'unsupported'; code: string }
  | { kind: 'refused'; reason: HotkeyRefusal; name: string }
  | { kind: 'conflict'; name: string; slot: HotkeySlot }
  | { kind: 'accept'; name: string };

/** What a key pressed while `slot` is being captured does, against the current settings. */
export function judgeCapturedKey(code: string, slot: HotkeySlot, settings: AppSettings): CaptureOutcome {
  if (code === 'Escape') return { kind: 'cancel' };
  const name = captureKeyName(code);
  if (name === null) return { kind: 'unsupported', code };
  const reason = hotkeyRefusal(name);
  if (reason) return { kind: 'refused', reason, name };
  // Stored names keep the letter case they were sent in; the native side reads them upper-cased.
  for (const other of HOTKEY_SLOTS) {
    if (other.slot === slot) continue;
    if (String(settings[other.field]).toUpperCase() === name) return { kind: 'conflict', name, slot: other.slot };
  }
  return { kind: 'accept', name };
}

/** Reads the port field: its leading decimal digits, or null when it has none or is out of range. */
export function parsePortText(text: string): number | null {
  const digits = /^\d+/.exec(text);
  if (!digits) return null;
  const port = Number(digits[0]);
  return port >= 1024 && port <= 65535 ? port : null;
}

/** The MCP address with its access token, as the settings copy it. */
export function mcpAddress(port: number, token: string): string {
  return `http://127.0.0.1:${port}/mcp?token=${encodeURIComponent(token)}`;
}
