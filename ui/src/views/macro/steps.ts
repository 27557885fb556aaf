// What the step list shows of recorded events, and the list arithmetic behind its moves.
import type { TFunction } from '../../i18n';
import type { MacroEvent, MouseButton } from '../../bridge/types';

const NAMED_VK: Record<number, string> = {
  13: 'Enter',
  27: 'Esc',
  32: 'Space',
  9: 'Tab',
  8: 'BS',
  46: 'Del',
  16: 'Shift',
  17: 'Ctrl',
  18: 'Alt',
  37: '←',
  38: '↑',
  39: '→',
  40: '↓',
  33: 'PgUp',
  34: 'PgDn',
  35: 'End',
  36: 'Home',
  // The codes the recorder writes for the sided modifiers and the lock keys.
  160: 'Shift',
  161: 'RShift',
  162: 'Ctrl',
  163: 'RCtrl',
  91: 'Win',
  45: 'Ins',
  20: 'Caps',
  44: 'PrtSc',
  145: 'ScrLk',
  19: 'Pause',
};

/** The key label of a virtual-key code. */
export function vkDisplayName(vk: number): string {
  if ((vk >= 65 && vk <= 90) || (vk >= 48 && vk <= 57)) return String.fromCharCode(vk);
  if (vk >= 112 && vk <= 123) return `F${vk - 111}`;
  return NAMED_VK[vk] ?? `VK:0x${vk.toString(16).toUpperCase()}`;
}

// The key names the step form accepts: every name of the script language, with the codes a
// recorded event of that key carries. SHIFT, CTRL and ALT keep the generic codes.
const KEY_CODES: Record<string, number> = (() => {
  const codes: Record<string, number> = {
    BS: 8,
    BACKSPACE: 8,
    TAB: 9,
    ENTER: 13,
    RETURN: 13,
    SHIFT: 16,
    CTRL: 17,
    CONTROL: 17,
    ALT: 18,
    LALT: 18,
    PAUSE: 19,
    CAPS: 20,
    CAPSLOCK: 20,
    ESC: 27,
    ESCAPE: 27,
    SPC: 32,
    SPACE: 32,
    PGUP: 33,
    PAGEUP: 33,
    PAGE_UP: 33,
    PGDN: 34,
    PAGEDOWN: 34,
    PAGE_DOWN: 34,
    END: 35,
    HOME: 36,
    LEFT: 37,
    UP: 38,
    RIGHT: 39,
    DOWN: 40,
    PRTSCR: 44,
    PRINTSCREEN: 44,
    INS: 45,
    INSERT: 45,
    DEL: 46,
    DELETE: 46,
    WIN: 91,
    META: 91,
    SUPER: 91,
    SCROLLLOCK: 145,
    LSHIFT: 160,
    RSHIFT: 161,
    LCTRL: 162,
    RCTRL: 163,
  };
  for (let c = 65; c <= 90; c++) codes[String.fromCharCode(c)] = c;
  for (let d = 0; d <= 9; d++) {
    codes[String(d)] = 48 + d;
    codes[`NUM${d}`] = 48 + d;
  }
  for (let f = 1; f <= 12; f++) codes[`F${f}`] = 111 + f;
  return codes;
})();

/** The virtual-key code of a key name (any letter case), or null for a name outside the table. */
export function keyNameToVk(name: string): number | null {
  const upper = name.toUpperCase();
  return Object.hasOwn(KEY_CODES, upper) ? KEY_CODES[upper]! : null;
}

export type DotColour = 'green' | 'lightgreen' | 'blue' | 'lightblue' | 'purple' | 'yellow';

export const DOT_CLASSES: Record<DotColour, string> = {
  green: 'bg-green-500',
  lightgreen: 'bg-green-300',
  blue: 'bg-blue-500',
  lightblue: 'bg-blue-300',
  purple: 'bg-purple-500',
  yellow: 'bg-yellow-500',
};

export interface StepLook {
  icon: string;
  label: string;
  sublabel?: string;
  dot: DotColour;
}

export function buttonText(t: TFunction, button: MouseButton): string {
  return t(button === 'right' ? 'event.right' : button === 'middle' ? 'event.middle' : 'event.left');
}

export function describeStep(t: TFunction, e: MacroEvent): StepLook {
  switch (e.type) {
    case 'key_down':
      return { icon: '⌨', label: `↓ ${vkDisplayName(e.vk)}`, dot: 'green' };
    case 'key_up':
      return { icon: '⌨', label: `↑ ${vkDisplayName(e.vk)}`, dot: 'lightgreen' };
    case 'mouse_move':
      return { icon: '🖱', label: t('step.move_label'), sublabel: `(${e.x}, ${e.y})`, dot: 'lightblue' };
    case 'mouse_down':
      return { icon: '🖱', label: `↓ ${buttonText(t, e.button)}`, dot: 'blue' };
    case 'mouse_up':
      return { icon: '🖱', label: `↑ ${buttonText(t, e.button)}`, dot: 'lightblue' };
    case 'scroll':
      return { icon: '🖱', label: t('step.scroll_label'), sublabel: `Δ(${e.delta_x},${e.delta_y})`, dot: 'purple' };
    case 'wait':
      return { icon: '⏳', label: t('step.wait_label'), dot: 'yellow' };
  }
}

/** One line of the step list: a single event, or a run of three or more mouse moves. */
export type StepUnit = { kind: 'row'; start: number; end: number } | { kind: 'group'; start: number; end: number };

/**
 * The list's lines in order, as flat arrays (a macro may hold tens of thousands of steps):
 * line k covers the events start[k]..end[k] and is a group when group[k] is 1.
 */
export interface StepLayout {
  length: number;
  start: Int32Array;
  end: Int32Array;
  group: Uint8Array;
}

export function groupSteps(events: readonly MacroEvent[], groupMouseMoves: boolean): StepLayout {
  const n = events.length;
  const start = new Int32Array(n);
  const end = new Int32Array(n);
  const group = new Uint8Array(n);
  let k = 0;
  let i = 0;
  while (i < n) {
    let j = i;
    if (groupMouseMoves && events[i]!.type === 'mouse_move') {
      while (j + 1 < n && events[j + 1]!.type === 'mouse_move') j++;
      if (j - i + 1 < 3) j = i;
    }
    start[k] = i;
    end[k] = j;
    group[k] = j > i ? 1 : 0;
    k++;
    i = j + 1;
  }
  return { length: k, start: start.subarray(0, k), end: end.subarray(0, k), group: group.subarray(0, k) };
}

export function unitAt(layout: StepLayout, k: number): StepUnit {
  return { kind: layout.group[k] ? 'group' : 'row', start: layout.start[k]!, end: layout.end[k]! };
}

/** The line that holds the event `index`. */
export function lineOf(layout: StepLayout, index: number): number {
  let lo = 0;
  let hi = layout.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (layout.start[mid]! <= index) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** A move of one event: take it out at `from`, insert it at `to` in the shortened list. */
export interface SingleMove {
  from: number;
  to: number;
}

/**
 * The single moves that carry the block of `count` events at `start` to just before the event at
 * `position` (the end when it is the number of events), keeping the block's order.
 */
export function blockMoves(start: number, count: number, position: number): SingleMove[] {
  const last = start + count - 1;
  const moves: SingleMove[] = [];
  if (position < start) {
    for (let j = 0; j < count; j++) moves.push({ from: start + j, to: position + j });
  } else if (position > last + 1) {
    for (let j = count - 1; j >= 0; j--) moves.push({ from: start + j, to: position - count + j });
  }
  return moves;
}

/** What a drop of the rows first..last at `position` does. */
export type DropAction =
  | { kind: 'none' }
  | { kind: 'move'; from: number; to: number }
  | { kind: 'group'; start: number; count: number; position: number };

export function dropAction(first: number, last: number, position: number, isGroup: boolean): DropAction {
  if (position >= first && position <= last + 1) return { kind: 'none' };
  if (isGroup) return { kind: 'group', start: first, count: last - first + 1, position };
  return { kind: 'move', from: first, to: position < first ? position : position - 1 };
}

export const INT32 = { min: -2147483648, max: 2147483647 } as const;

/**
 * What a number field holds, as the whole number the native side takes: an empty or unreadable
 * field gives 0, a fraction is rounded and the value is held within min..max.
 */
export function readIntField(text: string, min: number, max: number): number {
  const n = Number(text.trim());
  if (text.trim() === '' || !Number.isFinite(n)) return Math.min(max, Math.max(min, 0));
  return Math.min(max, Math.max(min, Math.round(n)));
}
