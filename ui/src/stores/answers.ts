/**
 * Keeps only the newest answer: each call of `run` supersedes the earlier ones, whose answers
 * (and failures) are then dropped. For live validation, where an older answer would show stale
 * errors.
 */
export function latestOnly<A extends unknown[], T>(
  call: (...args: A) => Promise<T>,
): (...args: A) => Promise<{ current: true; value: T } | { current: false }> {
  let newest = 0;
  return async (...args) => {
    const mine = ++newest;
    try {
      const value = await call(...args);
      return mine === newest ? { current: true, value } : { current: false };
    } catch (e) {
      if (mine !== newest) return { current: false };
      throw e;
    }
  };
}

/**
 * Sends values one at a time: while a call is on its way, newer values wait and only the last of
 * them is sent after the answer. For sliders, which would otherwise queue a command per pixel.
 * `onError` gets each failure.
 */
export function coalesce<V>(
  send: (value: V) => Promise<unknown>,
  onError: (failure: unknown) => void = () => {},
): (value: V) => void {
  let busy = false;
  let next: { value: V } | null = null;
  const pump = async (value: V) => {
    busy = true;
    try {
      await send(value);
    } catch (e) {
      onError(e);
    }
    busy = false;
    if (next) {
      const { value: queued } = next;
      next = null;
      void pump(queued);
    }
  };
  return (value) => {
    if (busy) next = { value };
    else void pump(value);
  };
}
