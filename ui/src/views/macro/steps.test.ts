import { describe, expect, it } from 'vitest';
import type { MacroEvent } from '../../bridge/types';
import { blockMoves, dropAction, groupSteps, keyNameToVk, lineOf, readIntField, unitAt, vkDisplayName } from './steps';

const move = (x: number): MacroEvent => ({ type: 'mouse_move', delay: 0, x, y: 0 });
const wait: MacroEvent = { type: 'wait', delay: 10 };

// What the native side does with one move: take out at from, insert at to in the shortened list.
function applyMove<T>(list: T[], from: number, to: number): T[] {
  const next = list.slice();
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item!);
  return next;
}

describe('grouping of mouse moves', () => {
  it.each([
    ['two moves stay two rows', [move(1), move(2)], true, ['row 0-0', 'row 1-1']],
    ['three moves are one group', [move(1), move(2), move(3)], true, ['group 0-2']],
    [
      'runs are measured between other steps',
      [wait, move(1), move(2), move(3), move(4), wait, move(5), move(6), wait],
      true,
      ['row 0-0', 'group 1-4', 'row 5-5', 'row 6-6', 'row 7-7', 'row 8-8'],
    ],
    ['a run at the end', [wait, move(1), move(2), move(3)], true, ['row 0-0', 'group 1-3']],
    ['grouping off', [move(1), move(2), move(3)], false, ['row 0-0', 'row 1-1', 'row 2-2']],
  ])('%s', (_name, events, grouping, expected) => {
    const layout = groupSteps(events, grouping);
    const lines = Array.from({ length: layout.length }, (_, k) => unitAt(layout, k));
    expect(lines.map((u) => `${u.kind} ${u.start}-${u.end}`)).toEqual(expected);
    // Every event is found on the line that covers it.
    events.forEach((_e, i) => expect(lines[lineOf(layout, i)]!.start).toBeLessThanOrEqual(i));
    events.forEach((_e, i) => expect(lines[lineOf(layout, i)]!.end).toBeGreaterThanOrEqual(i));
  });
});

describe('moving a block of steps by single moves', () => {
  it('sends the moves of a group of three dragged to the end of six events in order', () => {
    const moves = blockMoves(1, 3, 6);
    expect(moves).toEqual([
      { from: 3, to: 5 },
      { from: 2, to: 4 },
      { from: 1, to: 3 },
    ]);
    const after = moves.reduce((list, m) => applyMove(list, m.from, m.to), ['a', 'b', 'c', 'd', 'e', 'f']);
    expect(after).toEqual(['a', 'e', 'f', 'b', 'c', 'd']);
  });

  it.each([
    // start, count, position, events before -> after: the block lands before the event at position
    [3, 2, 1, 'abcdef', 'adebcf'],
    [3, 3, 0, 'abcdef', 'defabc'],
    [0, 2, 4, 'abcdef', 'cdabef'],
  ])('block at %i of %i to %i', (start, count, position, before, after) => {
    const moved = blockMoves(start, count, position).reduce(
      (list, m) => applyMove(list, m.from, m.to),
      before.split(''),
    );
    expect(moved.join('')).toBe(after);
  });

  it.each([1, 2, 3, 4])('a position inside the block or right after it moves nothing (%i)', (position) => {
    expect(blockMoves(1, 3, position)).toEqual([]);
  });
});

describe('dropping a dragged row', () => {
  it.each([
    ['onto its own zone', 2, 2, 2, false, { kind: 'none' }],
    ['one place down, onto the zone right below it', 2, 2, 3, false, { kind: 'none' }],
    ['two places down moves it by one', 2, 2, 4, false, { kind: 'move', from: 2, to: 3 }],
    ['upwards', 4, 4, 1, false, { kind: 'move', from: 4, to: 1 }],
    ['a group to the end', 1, 3, 6, true, { kind: 'group', start: 1, count: 3, position: 6 }],
    ['a group right below itself', 1, 3, 4, true, { kind: 'none' }],
  ])('%s', (_name, first, last, position, isGroup, expected) => {
    expect(dropAction(first, last, position, isGroup)).toEqual(expected);
  });
});

describe('key labels of virtual-key codes', () => {
  it.each([
    [65, 'A'],
    [90, 'Z'],
    [48, '0'],
    [112, 'F1'],
    [123, 'F12'],
    [13, 'Enter'],
    [8, 'BS'],
    [37, '←'],
    [34, 'PgDn'],
    [16, 'Shift'],
    // the codes the recorder writes
    [160, 'Shift'],
    [161, 'RShift'],
    [162, 'Ctrl'],
    [163, 'RCtrl'],
    [91, 'Win'],
    [45, 'Ins'],
    [20, 'Caps'],
    [44, 'PrtSc'],
    [145, 'ScrLk'],
    [19, 'Pause'],
    [124, 'VK:0x7C'],
    [7, 'VK:0x7'],
    [0, 'VK:0x0'],
  ])('%i is %s', (vk, label) => {
    expect(vkDisplayName(vk)).toBe(label);
  });
});

describe('key names of the step form', () => {
  it.each([
    ['f5', 116],
    ['A', 65],
    ['z', 90],
    ['7', 55],
    ['num1', 49],
    ['ENTER', 13],
    ['return', 13],
    ['SHIFT', 16],
    ['ctrl', 17],
    ['Alt', 18],
    ['rshift', 161],
    ['LCTRL', 162],
    ['win', 91],
    ['page_up', 33],
    ['PGDN', 34],
    ['capslock', 20],
    ['printscreen', 44],
    ['ScrollLock', 145],
    ['pause', 19],
  ])('%s names vk %i', (name, vk) => {
    expect(keyNameToVk(name)).toBe(vk);
  });

  it.each(['F13', 'F0', 'F01', '', 'CTRL+C', ' F9', 'PAGE UP', 'constructor', 'toString'])('%j is no key', (name) => {
    expect(keyNameToVk(name)).toBeNull();
  });
});

describe('number fields', () => {
  it.each([
    ['', 0, 255, 0],
    ['abc', 0, 255, 0],
    ['300', 0, 255, 255],
    ['-4', 0, 255, 0],
    ['12.6', 0, 255, 13],
    [' 42 ', -10, 100, 42],
    ['1e3', 0, 5000, 1000],
  ])('%j within %i..%i reads %i', (text, min, max, value) => {
    expect(readIntField(text, min, max)).toBe(value);
  });
});
