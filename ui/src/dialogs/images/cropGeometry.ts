export interface Point {
  x: number;
  y: number;
}

export interface ShownBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The screenshot pixel under a pointer position, for a canvas shown in `box` whose picture is
 * `naturalWidth` × `naturalHeight`: scaled, rounded to the nearest pixel and kept on the picture
 * (a pointer held by capture may leave the canvas).
 */
export function toImagePixel(
  clientX: number,
  clientY: number,
  box: ShownBox,
  naturalWidth: number,
  naturalHeight: number,
): Point {
  const scaled = (offset: number, shown: number, natural: number) =>
    shown > 0 ? Math.min(natural, Math.max(0, Math.round((offset * natural) / shown))) : 0;
  return {
    x: scaled(clientX - box.left, box.width, naturalWidth),
    y: scaled(clientY - box.top, box.height, naturalHeight),
  };
}

/** Smallest distance, in screenshot pixels, that a selection must exceed both ways. */
export const MIN_SELECTION = 4;

export function isSelection(a: Point, b: Point): boolean {
  return Math.abs(b.x - a.x) > MIN_SELECTION && Math.abs(b.y - a.y) > MIN_SELECTION;
}

export interface Crop {
  cropX: number;
  cropY: number;
  cropW: number;
  cropH: number;
}

/** The rectangle between two points, whichever way it was dragged. */
export function cropBetween(a: Point, b: Point): Crop {
  return {
    cropX: Math.min(a.x, b.x),
    cropY: Math.min(a.y, b.y),
    cropW: Math.abs(b.x - a.x),
    cropH: Math.abs(b.y - a.y),
  };
}
