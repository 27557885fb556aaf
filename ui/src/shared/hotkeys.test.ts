import { describe, expect, it } from 'vitest';
import { canNameHotkey, keyCodeToHotkeyName, matchesHotkey } from './hotkeys';

describe('keyCodeToHotkeyName', () => {
  it.each([
    ['KeyA', 'A'],
    ['KeyZ', 'Z'],
    ['Digit0', '0'],
    ['F1', 'F1'],
    ['F12', 'F12'],
    ['F24', 'F24'],
    ['Enter', 'ENTER'],
    ['Space', 'SPACE'],
    ['Tab', 'TAB'],
    ['Escape', 'ESC'],
    ['Backspace', 'BACKSPACE'],
    ['Delete', 'DELETE'],
    ['Insert', 'INSERT'],
    ['Home', 'HOME'],
    ['End', 'END'],
    ['PageUp', 'PGUP'],
    ['PageDown', 'PGDN'],
    ['ArrowUp', 'UP'],
    ['ArrowDown', 'DOWN'],
    ['ArrowLeft', 'LEFT'],
    ['ArrowRight', 'RIGHT'],
  ])('%s is %s', (code, name) => {
    expect(keyCodeToHotkeyName(code)).toBe(name);
  });

  it.each(['Pause', 'CapsLock', 'ShiftLeft', 'ControlLeft', 'Numpad5', 'F123', 'Keya', 'KeyAB', 'constructor', ''])(
    '%j has no name',
    (code) => {
      expect(keyCodeToHotkeyName(code)).toBeNull();
    },
  );
});

const key = (code: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  code,
  ctrlKey: mods.ctrl ?? false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
});

describe('matchesHotkey', () => {
  it.each([
    ['F9', key('F9'), true],
    ['F9', key('F9', { ctrl: true }), false], // a plain setting wants no modifier
    ['F9', key('F10'), false],
    ['Ctrl+Shift+K', key('KeyK', { ctrl: true, shift: true }), true],
    ['Ctrl+Shift+K', key('KeyK', { ctrl: true }), false],
    ['Ctrl+Shift+K', key('KeyK', { ctrl: true, shift: true, alt: true }), false],
    [' Alt + 5 ', key('Digit5', { alt: true }), true],
    ['f9', key('F9'), true], // the native side reads names without regard to case
    ['ctrl+esc', key('Escape', { ctrl: true }), true],
    ['PAUSE', key('Pause'), false],
    ['CAPSLOCK', key('CapsLock'), false],
    ['', key('F9'), false],
  ])('%j against %j is %s', (setting, event, expected) => {
    expect(matchesHotkey(event, setting)).toBe(expected);
  });
});

it.each([
  ['F9', true],
  ['Ctrl+K', true],
  ['PGDN', true],
  ['esc', true],
  ['PAUSE', false],
  ['CAPSLOCK', false],
  ['SHIFT', false],
  ['CTRL', false],
  ['F100', false],
])('canNameHotkey(%j) is %s', (setting, expected) => {
  expect(canNameHotkey(setting)).toBe(expected);
});
