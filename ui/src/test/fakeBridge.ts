// The Vitest side of the mock bridge: the same stand-in as the browser tests' init script,
// installed as window.__velistra for one test at a time.
import '@generated/commandNames.js';
import '../../tests/mock-bridge.js';
import type { VelistraBridge } from '../bridge/bridge';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export interface RecordedOp {
  name: string;
  args: Record<string, unknown> | undefined;
}

/** Answers from the arguments: returns a value or a promise of one, or throws the failure text. */
export type AnswerFn = (args: Record<string, unknown>, bridge: FakeBridge) => unknown;

export interface FakeBridge {
  readonly calls: RecordedCall[];
  readonly ops: RecordedOp[];
  /** The event names of every listen call, in order. */
  readonly subscriptions: string[];
  commandNames(): string[];
  /** From now on the command answers this value, or what the function gives. */
  answer(cmd: string, answer: AnswerFn): FakeBridge;
  answer(cmd: string, value: unknown): FakeBridge;
  /** The command fails with this text, as the native side words it. */
  fail(cmd: string, text: string): FakeBridge;
  answerOp(name: string, answer: AnswerFn): FakeBridge;
  answerOp(name: string, value: unknown): FakeBridge;
  failOp(name: string, text: string): FakeBridge;
  /** Sends an event; until the page calls ready() it is held, as the shell holds it. */
  emit(event: string, payload?: unknown): void;
  isReady(): boolean;
  listenerCount(event: string): number;
  clearCalls(): void;
}

export interface FakeBridgeOptions {
  /** The window's label; "main" unless given. */
  label?: string;
  /** The shell the page is in ("browser"); the desktop web view's when absent. */
  shell?: string;
  /** Whether the browser shell says that the program updates itself. */
  updates?: boolean;
  /** Deliver events at once instead of holding them until ready(). */
  holdUntilReady?: boolean;
  /** Initial answers by command name (values or functions). */
  answers?: Record<string, unknown>;
}

declare global {
  // eslint-disable-next-line no-var
  var __velistraCreateMockBridge: (options?: FakeBridgeOptions) => {
    bridge: VelistraBridge;
    control: FakeBridge;
  };
  // eslint-disable-next-line no-var
  var __velistraMockCommands: string[];
}

/** The native command names. */
export const NATIVE_COMMANDS: readonly string[] = globalThis.__velistraMockCommands;

/** Puts a fresh fake bridge in place of window.__velistra and returns its controls. */
export function installFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const { bridge, control } = globalThis.__velistraCreateMockBridge(options);
  Object.defineProperty(window, '__velistra', { value: bridge, configurable: true });
  return control;
}

/** Takes the bridge away, as on a page opened outside the program. */
export function removeBridge(): void {
  Object.defineProperty(window, '__velistra', { value: undefined, configurable: true });
}

/** A promise the test settles by hand, for answers that must arrive in a chosen order. */
export function deferred<T = unknown>(): {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
} {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise callback run (a macrotask comes after all of them). */
export function flush(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
