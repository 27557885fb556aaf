import { describe, expect, it } from 'vitest';
import { installFakeBridge, NATIVE_COMMANDS } from '../test/fakeBridge';
import * as cmd from './commands';
import table from '../../../src/commands/bridge_table.json';
import type { CreateScheduleInput, MacroEvent } from './types';

const ev: MacroEvent = { type: 'mouse_move', delay: 16, x: 10, y: -4 };
const schedule: CreateScheduleInput = {
  name: 'nightly',
  target_type: 'script',
  target_id: 's1',
  trigger_type: 'interval',
  interval_secs: 600,
  speed: 1,
  loop_count: 2,
};

// The command table's rows, as the generator reads them.
type Arg = [key: string, type: string, fallback?: unknown];
interface Row {
  name: string;
  args?: Arg[];
}
const ROWS: Row[] = (table.commands as ({ group: string } | Row)[]).filter((r): r is Row => 'name' in r);

const camel = (name: string) => name.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());
const keyOf = ([key]: Arg) => key.replace(/\?$/, '');

// A value of each argument type, told apart by its key where the type allows.
function sample([key, type]: Arg): unknown {
  if (type === 'record:MacroEvent') return ev;
  if (type === 'record:CreateScheduleInput') return schedule;
  if (type === 'string:TargetType') return 'script';
  const literal = /^string:'([^']*)'/.exec(type);
  if (literal) return literal[1];
  if (type.startsWith('string')) return `${keyOf([key, type])}-value`;
  if (type === 'bool') return true;
  if (type === 'f64') return 2.5;
  if (/^[ui](16|32|64)$/.test(type)) return type.startsWith('i') ? -3 : 3;
  throw new Error(`no sample for the argument type ${type}`);
}

type Wrapper = (...args: unknown[]) => Promise<unknown>;
const wrapper = (row: Row) => (cmd as unknown as Record<string, Wrapper>)[camel(row.name)];

describe('command wrappers', () => {
  it.each(ROWS.map((r) => [r.name, r] as const))('%s sends its name and its argument object', async (_n, row) => {
    const bridge = installFakeBridge();
    const args = row.args ?? [];
    await wrapper(row)!(...args.map(sample));
    expect(bridge.calls).toStrictEqual([
      { cmd: row.name, args: Object.fromEntries(args.map((a) => [keyOf(a), sample(a)])) },
    ]);
  });

  it('equal the command table: one wrapper per row, each sending its own name', () => {
    expect(ROWS.map((r) => camel(r.name)).sort()).toEqual(Object.keys(cmd).sort());
    expect(ROWS.map((r) => r.name).sort()).toEqual([...NATIVE_COMMANDS].sort());
  });

  it('fill in the defaults the table gives', async () => {
    const withDefaults = ROWS.filter((r) => (r.args ?? []).some((a) => a.length > 2));
    expect(withDefaults.length).toBeGreaterThan(0);
    for (const row of withDefaults) {
      const args = row.args!;
      const given = args.slice(
        0,
        args.findIndex((a) => a.length > 2),
      );
      const bridge = installFakeBridge();
      await wrapper(row)!(...given.map(sample));
      const sent = Object.fromEntries(args.map((a) => [keyOf(a), a.length > 2 ? a[2] : sample(a)]));
      expect(bridge.calls, row.name).toStrictEqual([{ cmd: row.name, args: sent }]);
    }
  });

  it('leave undefined arguments out and send null as null', async () => {
    const bridge = installFakeBridge();
    await cmd.updateScript('s1', undefined, 'only the description');
    await cmd.setMacroFolder('m1', null);
    await cmd.createSchedule({ ...schedule, run_at: undefined, window_title: null });
    expect(bridge.calls.map((c) => c.args)).toStrictEqual([
      { id: 's1', description: 'only the description' },
      { id: 'm1', folder: null },
      { input: { ...schedule, window_title: null } },
    ]);
    expect(Object.keys(bridge.calls[2]!.args!.input as object)).not.toContain('run_at');
  });

  it('pass the result and the failure text through unchanged', async () => {
    const text = '行 2: 不明なコマンド: FOO\n行 5: END がありません';
    installFakeBridge()
      .answer('list_macros', [{ id: 'a', name: 'A', event_count: 1, updated_at: 't', folder: null }])
      .fail('run_script', text);
    await expect(cmd.listMacros()).resolves.toEqual([
      { id: 'a', name: 'A', event_count: 1, updated_at: 't', folder: null },
    ]);
    await expect(cmd.runScript('s1')).rejects.toBe(text);
  });
});
