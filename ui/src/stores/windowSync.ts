import type { RunKind } from './app/types';

// The two windows' pages share no memory; a pause made in one, which the native side does not
// announce, it tells the other over a broadcast channel.

export type SyncMessage = { type: 'paused'; kind: RunKind; paused: boolean };

export const SYNC_CHANNEL = 'velistra_windows';

type Handler = (message: SyncMessage) => void;

let channel: BroadcastChannel | null = null;
const handlers = new Set<Handler>();

function isRunKind(value: unknown): value is RunKind {
  return value === 'macro' || value === 'script';
}

function isSyncMessage(value: unknown): value is SyncMessage {
  if (typeof value !== 'object' || value === null) return false;
  const m = value as Record<string, unknown>;
  if (!isRunKind(m.kind)) return false;
  return m.type === 'paused' && typeof m.paused === 'boolean';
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

/** Closes this page's end of the channel (a test's fresh page opens a new one). */
export function closeSyncChannel(): void {
  channel?.close();
  channel = null;
}
