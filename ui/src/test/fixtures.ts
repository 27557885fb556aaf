import { RUN_KINDS, useAppStore, withRun, type AppData, type Run, type RunKind } from '../stores/appStore';
import type { MacroData, MacroMeta, Schedule, ScriptData, ScriptMeta } from '../bridge/types';

const T = '2025-01-15T05:30:05+00:00';

export function macro(id: string, name = `Macro ${id}`, events: MacroData['events'] = []): MacroData {
  return {
    version: 1,
    id,
    name,
    description: '',
    created_at: T,
    updated_at: T,
    events,
    folder: null,
    coord_origin: null,
  };
}

export function macroMeta(id: string, name = `Macro ${id}`): MacroMeta {
  return { id, name, event_count: 0, updated_at: T, folder: null };
}

export function script(id: string, name = `Script ${id}`, content = 'WAIT 100'): ScriptData {
  return { id, name, description: '', content, created_at: T, updated_at: T, folder: null };
}

export function scriptMeta(id: string, name = `Script ${id}`): ScriptMeta {
  return { id, name, updated_at: T, folder: null };
}

export function schedule(id: string): Schedule {
  return {
    id,
    name: `Schedule ${id}`,
    target_type: 'macro',
    target_id: 'a',
    trigger: { type: 'interval', interval_secs: 60 },
    speed: 1,
    loop_count: 1,
    enabled: true,
    created_at: T,
    last_run_at: null,
    next_run_at: T,
  };
}

/**
 * Store data in which the runs named are changed and the rest are as the store has them now:
 * `useAppStore.setState(runs({ macro: { running: true } }))`.
 */
export function runs(change: { [K in RunKind]?: Partial<Run<K>> }): Pick<AppData, 'runs'> {
  let now = useAppStore.getState().runs;
  for (const kind of RUN_KINDS) {
    const c = change[kind];
    if (c) now = withRun(now, kind, c);
  }
  return { runs: now };
}
