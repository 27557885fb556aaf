import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../../stores/appStore';
import { captureKeyName, judgeCapturedKey, mcpAddress, parsePortText } from './hotkeyNames';

describe('captureKeyName', () => {
  it.each([
    ['KeyA', 'A'],
    ['Digit7', '7'],
    ['F9', 'F9'],
    ['F12', 'F12'],
    ['Escape', 'ESC'],
    ['PageDown', 'PGDN'],
    ['ArrowLeft', 'LEFT'],
    ['ShiftRight', 'RSHIFT'],
    ['ControlLeft', 'CTRL'],
    ['MetaLeft', 'WIN'],
    ['PrintScreen', 'PRINTSCREEN'],
    ['Pause', 'PAUSE'],
    // Keys the dialog cannot offer.
    ['AltRight', null],
    ['MetaRight', null],
    ['NumpadAdd', null],
    ['Numpad1', null],
    ['Minus', null],
    ['AudioVolumeUp', null],
    ['F123', null],
    ['KeyAB', null],
  ])('%s gives %s', (code, name) => {
    expect(captureKeyName(code)).toBe(name);
  });
});

describe('judgeCapturedKey', () => {
  const settings = { ...DEFAULT_SETTINGS, record_hotkey: 'f9', play_hotkey: 'F5', pause_hotkey: 'F6' };

  it.each([
    ['Escape', 'play', { kind: 'cancel' }],
    ['AltRight', 'play', { kind: 'unsupported', code: 'AltRight' }],
    ['NumpadAdd', 'record', { kind: 'unsupported', code: 'NumpadAdd' }],
    ['ControlLeft', 'record', { kind: 'refused', reason: 'modifier', name: 'CTRL' }],
    ['ShiftRight', 'pause', { kind: 'refused', reason: 'modifier', name: 'RSHIFT' }],
    ['KeyQ', 'record', { kind: 'refused', reason: 'typing', name: 'Q' }],
    ['Digit3', 'record', { kind: 'refused', reason: 'typing', name: '3' }],
    ['Space', 'record', { kind: 'refused', reason: 'typing', name: 'SPACE' }],
    ['Enter', 'record', { kind: 'refused', reason: 'typing', name: 'ENTER' }],
    ['Tab', 'record', { kind: 'refused', reason: 'typing', name: 'TAB' }],
    ['Backspace', 'record', { kind: 'refused', reason: 'typing', name: 'BACKSPACE' }],
    // The stored "f9" is the key F9 to the native side.
    ['F9', 'play', { kind: 'conflict', name: 'F9', slot: 'record' }],
    ['F6', 'record', { kind: 'conflict', name: 'F6', slot: 'pause' }],
    ['F5', 'play', { kind: 'accept', name: 'F5' }],
    ['Home', 'pause', { kind: 'accept', name: 'HOME' }],
    ['CapsLock', 'pause', { kind: 'accept', name: 'CAPSLOCK' }],
  ] as const)('%s while capturing %s', (code, slot, outcome) => {
    expect(judgeCapturedKey(code, slot, settings)).toEqual(outcome);
  });
});

describe('port field', () => {
  it.each([
    ['39001', 39001],
    ['1024', 1024],
    ['65535', 65535],
    ['39001.9', 39001],
    ['4000x', 4000],
    ['80', null],
    ['1023', null],
    ['70000', null],
    ['65536', null],
    ['', null],
    ['abc', null],
    ['-40000', null],
    [' 40000', null],
  ])('%j reads as %s', (text, port) => {
    expect(parsePortText(text)).toBe(port);
  });

  it('makes the address with the token', () => {
    expect(mcpAddress(39001, 'abc123')).toBe('http://127.0.0.1:39001/mcp?token=abc123');
  });
});
