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

export type Checked<T> = { ok: true; value: T } | { ok: false };

/**
 * Checks the newest value once the values stop coming for `delayMs`, with at most one call on its
 * way: a value that settles meanwhile waits for the answer, and only the last such value is sent.
 * `apply` gets an answer only while no newer value was pushed since its own. For live validation,
 * which must stay off the typing path.
 */
export function checkWhenSettled<V, T>(
  call: (value: V) => Promise<T>,
  delayMs: number,
  apply: (answer: Checked<T>, value: V) => void,
): { push(value: V): void; cancel(): void } {
  let newest = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let busy = false;
  let waiting: { value: V; mine: number } | null = null;
  const send = async (value: V, mine: number) => {
    busy = true;
    let answer: Checked<T>;
    try {
      answer = { ok: true, value: await call(value) };
    } catch {
      answer = { ok: false };
    }
    busy = false;
    if (mine === newest) apply(answer, value);
    if (waiting) {
      const next = waiting;
      waiting = null;
      void send(next.value, next.mine);
    }
  };
  return {
    push(value) {
      const mine = ++newest;
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (busy) waiting = { value, mine };
        else void send(value, mine);
      }, delayMs);
    },
    cancel() {
      newest++;
      clearTimeout(timer);
      waiting = null;
    },
  };
}
