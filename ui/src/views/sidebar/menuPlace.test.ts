import { expect, it } from 'vitest';
import { placeMenu } from './menuPlace';

const view = { width: 900, height: 600 };
const button = (left: number, top: number) => new DOMRect(left, top, 20, 20);

it.each([
  ['under its button, right-aligned', button(400, 100), { top: 122, left: 220 }],
  ['moved right to stay inside the window', button(60, 100), { top: 122, left: 4 }],
  ['moved left near the right edge', button(890, 100), { top: 122, left: 696 }],
  ['above its button without room below', button(400, 500), { top: 298, left: 220 }],
])('a menu goes %s', (_, anchor, expected) => {
  expect(placeMenu(anchor, 200, 200, view)).toEqual(expected);
});
