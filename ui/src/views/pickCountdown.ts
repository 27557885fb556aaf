import { useCallback, useEffect, useRef, useState } from 'react';
import * as cmd from '../shared/directCommands';
import type { CursorPosition } from '../bridge/types';

export const PICK_SECONDS = 3;

/**
 * A coordinate pick: a countdown of three seconds, then the mouse position. `count` is the number
 * of seconds left while a pick runs (3, 2, 1, then 0 while the position is read), else null.
 * The countdown ends with its view: nothing is called after the component is gone.
 */
export function usePickCountdown(onPicked: (pos: CursorPosition) => void): {
  count: number | null;
  start: () => void;
} {
  const [count, setCount] = useState<number | null>(null);
  const picked = useRef(onPicked);
  picked.current = onPicked;
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (count === null) return;
    if (count > 0) {
      const timer = window.setTimeout(() => setCount(count - 1), 1000);
      return () => window.clearTimeout(timer);
    }
    cmd
      .getCursorPos()
      .then((pos) => {
        if (alive.current) picked.current(pos);
      })
      .catch((e: unknown) => console.warn('get_cursor_pos failed:', e))
      .finally(() => {
        if (alive.current) setCount(null);
      });
    return undefined;
  }, [count]);

  const start = useCallback(() => setCount((c) => (c === null ? PICK_SECONDS : c)), []);
  return { count, start };
}
