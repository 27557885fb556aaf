import type { TargetType } from './types';

// What the execution log says of a run when it ends. The native side announces only that a run
// ended, so the main window remembers what it learnt during the run: a stop that this program
// asked for (the store's stop actions, the mini player's stop) and an "[ERROR] " line printed.

export type RunStatus = 'ok' | 'stopped' | 'error';

export const ERROR_PREFIX = '[ERROR] ';

const stopAsked: Record<TargetType, boolean> = { macro: false, script: false };
let errorPrinted = false;
// The status taken at the end of the latest run of each kind, until the next one starts.
const taken: Record<TargetType, RunStatus | null> = { macro: null, script: null };

function noted(kind: TargetType): RunStatus {
  if (kind === 'script' && errorPrinted) return 'error';
  return stopAsked[kind] ? 'stopped' : 'ok';
}

/** A stop was asked for the running macro or script. */
export function noteStopAsked(kind: TargetType): void {
  stopAsked[kind] = true;
}

/** This window started a run of this kind: a stop asked before belongs to an earlier run. */
export function noteRunStarted(kind: TargetType): void {
  stopAsked[kind] = false;
  taken[kind] = null;
  if (kind === 'script') errorPrinted = false;
}

export function notePrintedLine(line: string): void {
  if (line.startsWith(ERROR_PREFIX)) errorPrinted = true;
}

/** The status of the run of this kind that just ended; forgets what was noted of it. */
export function takeRunStatus(kind: TargetType): RunStatus {
  const status = noted(kind);
  stopAsked[kind] = false;
  if (kind === 'script') errorPrinted = false;
  taken[kind] = status;
  return status;
}

/**
 * How the latest run of this kind ended: the status taken when its end was announced, or, while
 * that has not come yet (a stop asked here ends the run at once), what was noted of it so far.
 */
export function latestRunStatus(kind: TargetType): RunStatus {
  return taken[kind] ?? noted(kind);
}

/** Forgets everything noted (a fresh page). */
export function resetRunStatus(): void {
  stopAsked.macro = false;
  stopAsked.script = false;
  errorPrinted = false;
  taken.macro = null;
  taken.script = null;
}
