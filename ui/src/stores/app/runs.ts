import type { StateCreator } from 'zustand';
import * as cmd from '../../bridge/commands';
import type { AppStore, Run, RunKind, Runs, RunsActions, RunsData, RunStatus } from './types';
import { selectedIdOf, selectedNameOf } from './library';

/** Every run kind, the macro's first. */
export const RUN_KINDS: readonly RunKind[] = ['macro', 'script'];

const idle = { running: false, paused: false, progress: null, itemId: null } as const;

export const initialRuns: RunsData = {
  runs: { macro: { ...idle, ended: null }, script: { ...idle, ended: null } },
};

interface RunCommands {
  start(id: string, speed: number, loopCount: number): Promise<unknown>;
  stop(): Promise<unknown>;
  pause(): Promise<unknown>;
  resume(): Promise<unknown>;
  /** Shown as running before the start answers, and undone when it fails. */
  early: boolean;
  /** What a failed stop is written to the console as. */
  stopName: string;
}

// A script's start answers only after its parse; until then it shows as started.
const RUN_COMMANDS: Record<RunKind, RunCommands> = {
  macro: {
    start: cmd.startPlayback,
    stop: cmd.stopPlayback,
    pause: cmd.pausePlayback,
    resume: cmd.resumePlayback,
    early: false,
    stopName: 'stopPlayback',
  },
  script: {
    start: cmd.runScript,
    stop: cmd.stopScript,
    pause: cmd.pauseScript,
    resume: cmd.resumeScript,
    early: true,
    stopName: 'stopScript',
  },
};

/** The kind that runs, the macro's first; null when nothing runs. */
export const runningKind = (s: RunsData): RunKind | null => RUN_KINDS.find((k) => s.runs[k].running) ?? null;

function isRunStatus(value: unknown): value is RunStatus {
  return value === 'ok' || value === 'stopped' || value === 'error';
}

/** The runs with one kind's run changed. */
export const withRun = (runs: Runs, kind: RunKind, change: Partial<Run>): Runs =>
  ({ ...runs, [kind]: { ...runs[kind], ...change } }) as Runs;

export const createRunsSlice: StateCreator<AppStore, [], [], RunsActions> = (set, get) => {
  const patch = (kind: RunKind, change: Partial<Run>) => set((s) => ({ runs: withRun(s.runs, kind, change) }));

  // The native side knows how every run ended (finished, stopped by whoever asked, failed) and keeps
  // it until asked; "ok" when it cannot say.
  const takeStatus = async (kind: RunKind, name: unknown): Promise<RunStatus> => {
    try {
      const answer = await cmd.takeRunStatus(kind, typeof name === 'string' ? name : '');
      if (isRunStatus(answer)) return answer;
    } catch {
      // Logged as it ended well: nothing better is known.
    }
    return 'ok';
  };

  return {
    async startRun(kind, speed = 1, loopCount = 1, id) {
      const target = id ?? selectedIdOf(get(), kind);
      if (target === null) return;
      const commands = RUN_COMMANDS[kind];
      const { running, progress, itemId } = get().runs[kind];
      const started = { running: true, progress: null, itemId: target };
      if (commands.early) patch(kind, started);
      try {
        if (kind === 'script') await get().scriptWritesDone();
        await commands.start(target, speed, loopCount);
      } catch (e) {
        if (commands.early) patch(kind, { running, progress, itemId });
        throw e;
      }
      if (!commands.early) patch(kind, started);
    },
    async stopRun(kind) {
      try {
        await RUN_COMMANDS[kind].stop();
      } catch (e) {
        console.error(`${RUN_COMMANDS[kind].stopName} error:`, e);
      }
      patch(kind, idle);
    },
    async pauseRun(kind) {
      await RUN_COMMANDS[kind].pause();
      patch(kind, { paused: true });
    },
    async resumeRun(kind) {
      await RUN_COMMANDS[kind].resume();
      patch(kind, { paused: false });
    },
    runProgressed(kind, progress) {
      const id = typeof progress.id === 'string' ? progress.id : get().runs[kind].itemId;
      patch(kind, { running: true, progress, itemId: id });
    },
    async runEnded(kind, payload) {
      const name = typeof payload === 'string' && payload !== '' ? payload : selectedNameOf(get(), kind) || '?';
      const status = takeStatus(kind, payload);
      const { itemId } = get().runs[kind];
      patch(kind, { running: false, paused: false, progress: null });
      const ended = { status: await status, itemId };
      patch(kind, { ended });
      cmd.addLogEntry(name, kind, ended.status).catch(() => {});
      return ended.status;
    },
    async runStartedElsewhere(kind, id) {
      const run = get().runs[kind];
      if (!(run.running && run.itemId === id))
        patch(kind, { running: true, paused: false, progress: null, itemId: id });
      const shown = get().runs[kind];
      const now = await cmd.currentRuns();
      // Nothing since (no progress, no end): the run ended before this window heard of it.
      if (now[kind] === null && get().runs[kind] === shown) patch(kind, idle);
    },
    async followCurrentRuns() {
      const before = get().runs;
      const now = await cmd.currentRuns();
      for (const kind of RUN_KINDS) {
        const run = now[kind];
        // A run this window has heard of meanwhile (started, progressed, ended) is shown as heard.
        if (run === null || get().runs[kind] !== before[kind] || before[kind].running) continue;
        patch(kind, { running: true, paused: run.paused, progress: null, itemId: run.id });
      }
    },
  };
};
