import type { TargetType } from './types';

// The two windows' pages share no memory; what one learns that the native side does not announce
// (a pause made there, a stop asked there) it tells the other over a broadcast channel.

export type SyncMessage =
  | { type: 'paused'; runner: TargetType; paused: boolean }
  | { type: 'stop'; runner: TargetType }
  // The main window's answer to 'stop': it has noted the stop, so the run's end is logged as stopped.
  | { type: 'stop_heard'; runner: TargetType };

export const SYNC_CHANNEL = 'velistra_windows';

type Handler = (message: SyncMessage) => void;

let channel: BroadcastChannel | null = null;
const handlers = new Set<Handler>();

function isRunner(value: unknown): value is TargetType {
  return value === 'macro' || value === 'script';
}

function isSyncMessage(value: unknown): value is SyncMessage {
  if (typeof value !== 'object' || value === null) return false;
  const m = value as Record<string, unknown>;
  if (!isRunner(m.runner)) return false;
  return (m.type === 'paused' && typeof m.paused === 'boolean') || m.type === 'stop' || m.type === 'stop_heard';
}

function open(): BroadcastChannel | null {
  if (channel) return channel;
  if (typeof BroadcastChannel === 'undefined') return null;
  try {
    channel = new BroadcastChannel(SYNC_CHANNEL);
  } catch {
    return null;
  }
  channel.onmessage = (e: MessageEvent) => {
    if (!isSyncMessage(e.data)) return;
    for (const handler of [...handlers]) handler(e.data);
  };
  // Outside a browser (the unit tests' runtime) an open channel would keep the process alive.
  (channel as { unref?: () => void }).unref?.();
  return channel;
}

/** Whether the other window can hear this one. */
export function hasSyncChannel(): boolean {
  return open() !== null;
}

/** Tells the other window; this window's own handlers do not hear it. */
export function postSync(message: SyncMessage): void {
  open()?.postMessage(message);
}

/** Hears the other window's messages until the returned function is called. */
export function onSync(handler: Handler): () => void {
  open();
  handlers.add(handler);
  return () => {
    handlers.delete(handler);
  };
}

/** How long a stop waits for the other window's answer before it goes ahead. */
export const STOP_HEARD_TIMEOUT_MS = 300;

/**
 * Tells the other window of a stop and resolves once it has answered, or after
 * STOP_HEARD_TIMEOUT_MS when no window answers. The stop itself is sent after this: the end of
 * the run may reach the other window before a message sent at the same time.
 */
export function announceStop(runner: TargetType): Promise<void> {
  if (!open()) return Promise.resolve();
  return new Promise((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unsubscribe = onSync((m) => {
      if (m.type === 'stop_heard' && m.runner === runner) done();
    });
    function done() {
      clearTimeout(timer);
      unsubscribe();
      resolve();
    }
    timer = setTimeout(done, STOP_HEARD_TIMEOUT_MS);
    postSync({ type: 'stop', runner });
  });
}

/** Closes this page's end of the channel (a test's fresh page opens a new one). */
export function closeSyncChannel(): void {
  channel?.close();
  channel = null;
}
