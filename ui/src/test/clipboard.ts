import { vi } from 'vitest';
import { deferred } from './fakeBridge';

/**
 * Puts a clipboard in place whose writes wait until the test settles them: `written` lists the
 * texts, `settle(ok)` answers the oldest pending write.
 */
export function installClipboard() {
  const pending: ReturnType<typeof deferred<void>>[] = [];
  const written: string[] = [];
  const writeText = vi.fn((text: string) => {
    written.push(text);
    const d = deferred<void>();
    pending.push(d);
    return d.promise;
  });
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  return {
    written,
    settle(ok = true) {
      const d = pending.shift();
      if (ok) d?.resolve();
      else d?.reject(new DOMException('denied', 'NotAllowedError'));
    },
  };
}
