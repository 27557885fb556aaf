/** The native side's limits, counted in code points as it counts them. */
export const NAME_MAX = 200;
export const DESCRIPTION_MAX = 1000;

/** The text cut to at most `max` code points, never inside a surrogate pair. */
export function clipCodePoints(text: string, max: number): string {
  let count = 0;
  let end = 0;
  for (const ch of text) {
    if (count === max) return text.slice(0, end);
    count++;
    end += ch.length;
  }
  return text;
}
