import type { EventName, EventPayload } from './types';

export interface BridgeEvent<P = unknown> {
  event: string;
  payload: P;
}

export type Unlisten = () => void;

/** The page bridge that the window shell injects into every page of the program. */
export interface VelistraBridge {
  readonly label: string;
  /** "browser" in a browser's app window; absent in the desktop web view. */
  readonly shell?: string;
  /** In a browser's app window: whether the program updates itself there. */
  readonly updates?: boolean;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<Unlisten>;
  ready(): void;
  op(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __velistra?: VelistraBridge;
  }
}

export const NO_BRIDGE = 'bridge not available';

// The document this copy of the code was loaded into. After a reload the old copy's pending
// promises still run, and its `window` then names the new page: it must not subscribe or send
// through the new page's bridge, or each event is handled twice.
const ownDocument = typeof document === 'undefined' ? undefined : document;

// Looked up at every call, so a test can put a fresh bridge in place.
function bridge(): VelistraBridge | undefined {
  if (typeof window === 'undefined' || window.document !== ownDocument) return undefined;
  return window.__velistra;
}

/** The window's label: "main", "mini_player", or another; "" outside the program. */
export function windowLabel(): string {
  return bridge()?.label ?? '';
}

/** Whether the page is in a browser's app window: the system draws its frame. */
export function inBrowserShell(): boolean {
  return bridge()?.shell === 'browser';
}

/**
 * Whether the program offers its update check here: always in the desktop web view; in a
 * browser's app window when the shell says so (the Windows program does).
 */
export function updatesOffered(): boolean {
  const b = bridge();
  return b?.shell !== 'browser' || b.updates === true;
}

type Plain = Record<string, unknown>;

function isPlain(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null && Object.getPrototypeOf(value) === Object.prototype;
}

/** Drops undefined members (the native side then sees the key as absent); null stays null. */
export function cleanArgs(args: Plain): Plain {
  const out: Plain = {};
  for (const [key, value] of Object.entries(args)) {
    if (value === undefined) continue;
    out[key] = isPlain(value) ? cleanArgs(value) : value;
  }
  return out;
}

/**
 * Calls a native command. Resolves with its JSON result; rejects with the native failure text
 * exactly as it came.
 */
export function invoke<T = unknown>(cmd: string, args: Plain = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  return b.invoke(cmd, cleanArgs(args)) as Promise<T>;
}

/** Subscribes to an event; the promise gives the function that ends the subscription. */
export function listen<E extends EventName>(
  event: E,
  handler: (e: BridgeEvent<EventPayload<E>>) => void,
): Promise<Unlisten> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  return b.listen(event, handler as (e: BridgeEvent) => void);
}

/** Tells the shell that this page's subscriptions are in place; it holds the events until then. */
export function ready(): void {
  bridge()?.ready();
}

/** A shell operation by its access-list name, such as "window:minimize". */
export function shellOp<T = unknown>(name: string, args: Plain = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  return b.op(name, cleanArgs(args)) as Promise<T>;
}

export interface Subscription {
  event: EventName;
  handler: (e: BridgeEvent<never>) => void;
}

/** One entry for `listenAll`, with the handler typed by the event's payload. */
export function on<E extends EventName>(event: E, handler: (e: BridgeEvent<EventPayload<E>>) => void): Subscription {
  return { event, handler: handler as (e: BridgeEvent<never>) => void };
}

/**
 * Makes the subscriptions one after another, in order. The returned function undoes all of them;
 * called before they are all made, it undoes those made so far and no further one is made.
 * `onDone` runs once every subscription is in place (for `ready`).
 */
export function listenAll(subscriptions: Subscription[], onDone?: () => void): Unlisten {
  let disposed = false;
  const made: Unlisten[] = [];
  void (async () => {
    for (const { event, handler } of subscriptions) {
      let unlisten: Unlisten;
      try {
        unlisten = await listen(event, handler as never);
      } catch (e) {
        console.error(`listen ${event} failed:`, e);
        continue;
      }
      if (disposed) {
        unlisten();
        return;
      }
      made.push(unlisten);
    }
    if (!disposed) onDone?.();
  })();
  return () => {
    if (disposed) return;
    disposed = true;
    for (const unlisten of made.splice(0)) unlisten();
  };
}

/** A failure as text: the native side's string as it is, anything else turned into text. */
export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}
