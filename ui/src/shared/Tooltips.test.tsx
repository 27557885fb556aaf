import { describe, expect, it } from 'vitest';
import { placeTooltip, type TipPlace } from './Tooltips';

const view = { width: 300, height: 200 };
const tip = { width: 100, height: 20 };

describe('tooltip placement', () => {
  it.each<
    [string, { left: number; top: number; width: number; height: number }, TipPlace, { left: number; top: number }]
  >([
    ['below, centred', { left: 100, top: 50, width: 40, height: 20 }, 'below', { left: 70, top: 76 }],
    ['above at the bottom edge', { left: 100, top: 170, width: 40, height: 20 }, 'below', { left: 70, top: 144 }],
    ['inside the right edge', { left: 280, top: 50, width: 20, height: 20 }, 'below', { left: 196, top: 76 }],
    ['inside the left edge', { left: 0, top: 50, width: 20, height: 20 }, 'below', { left: 4, top: 76 }],
    ['to the left, centred', { left: 260, top: 50, width: 30, height: 30 }, 'left', { left: 154, top: 55 }],
    [
      'below when there is no room on the left',
      { left: 50, top: 50, width: 30, height: 30 },
      'left',
      { left: 15, top: 86 },
    ],
  ])('%s', (_, anchor, place, at) => {
    expect(placeTooltip(anchor, tip, place, view)).toEqual(at);
  });
});
