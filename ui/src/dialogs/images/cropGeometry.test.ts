import { describe, expect, it } from 'vitest';
import { cropBetween, isSelection, toImagePixel } from './cropGeometry';

describe('toImagePixel', () => {
  // A 1600 × 900 screenshot shown at 800 × 450 from (10, 20).
  const box = { left: 10, top: 20, width: 800, height: 450 };
  it.each([
    [10, 20, { x: 0, y: 0 }],
    [110, 20, { x: 200, y: 0 }],
    [10.3, 20.2, { x: 1, y: 0 }],
    [10.2, 20.3, { x: 0, y: 1 }],
    [810, 470, { x: 1600, y: 900 }],
    // Held by capture, the pointer may leave the canvas; the point stays on the picture.
    [0, 0, { x: 0, y: 0 }],
    [2000, 1000, { x: 1600, y: 900 }],
  ])('(%d, %d) is pixel %j', (x, y, pixel) => {
    expect(toImagePixel(x, y, box, 1600, 900)).toEqual(pixel);
  });

  it('gives the origin while the canvas is not shown', () => {
    expect(toImagePixel(50, 50, { left: 0, top: 0, width: 0, height: 0 }, 1600, 900)).toEqual({ x: 0, y: 0 });
  });
});

describe('selection', () => {
  it.each([
    [{ x: 0, y: 0 }, { x: 4, y: 50 }, false],
    [{ x: 0, y: 0 }, { x: 50, y: 4 }, false],
    [{ x: 10, y: 10 }, { x: 6, y: 6 }, false],
    [{ x: 0, y: 0 }, { x: 5, y: 5 }, true],
  ])('from %j to %j is a selection: %s', (a, b, ok) => {
    expect(isSelection(a, b)).toBe(ok);
  });

  it('gives the same crop whichever way it was dragged', () => {
    const crop = { cropX: 10, cropY: 20, cropW: 190, cropH: 80 };
    expect(cropBetween({ x: 10, y: 20 }, { x: 200, y: 100 })).toEqual(crop);
    expect(cropBetween({ x: 200, y: 100 }, { x: 10, y: 20 })).toEqual(crop);
    expect(cropBetween({ x: 200, y: 20 }, { x: 10, y: 100 })).toEqual(crop);
  });
});
