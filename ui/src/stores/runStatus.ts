import * as cmd from '../bridge/commands';
import type { TargetType } from '../bridge/types';

// What the execution log says of a run when it ends. The native side knows how every run ended
// (finished, stopped by whoever asked, failed) and keeps it until asked; the page asks when it hears
// the run's end.

export type RunStatus = 'ok' | 'stopped' | 'error';

export const ERROR_PREFIX = '[ERROR] ';

type Listener = (kind: TargetType, status: RunStatus) => void;
const listeners = new Set<Listener>();

function isRunStatus(value: unknown): value is RunStatus {
  return value === 'ok' || value === 'stopped' || value === 'error';
}

/**
 * The status of the run of this kind that just ended, its "…_stopped" payload being `payload`;
 * "ok" when the native side cannot say. Every listener hears it.
 */
export async function takeRunStatus(kind: TargetType, payload: unknown): Promise<RunStatus> {
  let status: RunStatus = 'ok';
  try {
    const answer = await cmd.takeRunStatus(kind, typeof payload === 'string' ? payload : '');
    if (isRunStatus(answer)) status = answer;
  } catch {
    // Logged as it ended well: nothing better is known.
  }
  for (const listener of [...listeners]) listener(kind, status);
  return status;
}

/** Hears how each run ended, once the page knows it, until the returned function is called. */
export function onRunEnded(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Forgets every listener (a fresh page). */
export function resetRunStatus(): void {
  listeners.clear();
}
