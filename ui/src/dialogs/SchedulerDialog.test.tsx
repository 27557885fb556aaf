import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../stores/appStore';
import type { Schedule } from '../bridge/types';
import { deferred, flush, installFakeBridge } from '../test/fakeBridge';
import { macroMeta, schedule, scriptMeta } from '../test/fixtures';
import { SchedulerDialog } from './SchedulerDialog';

const row = (id: string) => document.querySelector<HTMLElement>(`[data-schedule-id="${id}"]`)!;

async function open() {
  const onClose = vi.fn();
  render(<SchedulerDialog onClose={onClose} />);
  await act(flush);
  return onClose;
}

const field = (name: string) => document.querySelector<HTMLInputElement>(`[name="${name}"]`)!;
const click = async (el: HTMLElement) => {
  await act(async () => {
    fireEvent.click(el);
    await flush();
  });
};

beforeEach(() => {
  useAppStore.setState({ macros: [macroMeta('m1', 'Login')], scripts: [scriptMeta('s1', 'Report')] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('list', () => {
  it('loads the schedules on opening and shows each row', async () => {
    const rows: Schedule[] = [
      {
        ...schedule('a'),
        name: 'Every 2h30',
        target_id: 'm1',
        trigger: { type: 'interval', interval_secs: 9000 },
        next_run_at: null,
      },
      { ...schedule('b'), target_type: 'script', target_id: 's1', trigger: { type: 'window_focus', title: 'Editor' } },
      { ...schedule('c'), target_id: 'gone', enabled: false, trigger: { type: 'once', run_at: 'junk' } },
    ];
    const bridge = installFakeBridge().answer('list_schedules', rows);
    await open();
    expect(bridge.commandNames()).toEqual(['list_schedules']);
    expect(row('a')).toHaveTextContent('REC');
    expect(row('a')).toHaveTextContent('Login · Every 2h 30m');
    expect(row('a')).not.toHaveTextContent('Next:');
    expect(row('b')).toHaveTextContent('SCR');
    expect(row('b')).toHaveTextContent('Report · On "Editor" focus');
    expect(row('b')).toHaveTextContent('Next:');
    // A deleted target is said to be missing, not shown as its id; a disabled schedule shows no
    // next run.
    expect(row('c')).toHaveTextContent('Target missing · Once at —');
    expect(row('c')).not.toHaveTextContent('gone');
    expect(row('c')).not.toHaveTextContent('Turned off');
    expect(row('c')).not.toHaveTextContent('Next:');
    expect(row('c')).toHaveClass('opacity-60');
    expect(screen.queryByText('No schedules')).toBeNull();
  });

  it('finds the target among the items of its own kind and says what the scheduler told', async () => {
    const rows: Schedule[] = [
      { ...schedule('a'), target_type: 'script', target_id: 'm1', enabled: false }, // a macro's id
      { ...schedule('b'), target_type: 'script', target_id: 's1' },
    ];
    installFakeBridge().answer('list_schedules', rows);
    const { scheduleFailed } = useAppStore.getState();
    scheduleFailed({ schedule_id: 'a', name: 'n', reason: 'target_missing', message: '' });
    scheduleFailed({ schedule_id: 'b', name: 'n', reason: 'start_failed', message: '行 2: X' });
    await open();
    expect(row('a')).toHaveTextContent('Target missing ·');
    expect(row('a')).toHaveTextContent('⚠ Turned off because its target no longer exists');
    expect(row('b')).toHaveTextContent('Report ·');
    expect(row('b')).toHaveTextContent('⚠ Could not start: 行 2: X');

    // Switched by the user: the old failure goes.
    await click(within(row('b')).getByRole('switch'));
    expect(row('b')).not.toHaveTextContent('Could not start');
  });

  it('keeps what the store held when the reload fails, and shows the empty text', async () => {
    installFakeBridge().fail('list_schedules', 'x');
    await open();
    expect(screen.getByText('No schedules')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('switches and deletes at once, without asking, and reloads', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    const bridge = installFakeBridge().answer('list_schedules', [schedule('a')]);
    await open();
    await click(within(row('a')).getByRole('switch'));
    expect(within(row('a')).getByRole('switch')).toHaveAttribute('title', 'Disable');
    await click(within(row('a')).getByRole('button', { name: 'Delete' }));
    expect(confirm).not.toHaveBeenCalled();
    expect(bridge.calls.slice(1)).toEqual([
      { cmd: 'set_schedule_enabled', args: { id: 'a', enabled: false } },
      { cmd: 'list_schedules', args: {} },
      { cmd: 'delete_schedule', args: { id: 'a' } },
      { cmd: 'list_schedules', args: {} },
    ]);
  });

  it('shows a failed switch above the list, and in the form while it is open', async () => {
    installFakeBridge()
      .answer('list_schedules', [schedule('a')])
      .fail('set_schedule_enabled', 'スケジュールファイルのアトミック書き込みに失敗しました');
    await open();
    await click(within(row('a')).getByRole('switch'));
    expect(screen.getByRole('alert')).toHaveTextContent('スケジュールファイルのアトミック書き込みに失敗しました');
    fireEvent.click(screen.getByRole('button', { name: '＋ New Schedule' }));
    expect(within(screen.getByRole('form')).getByRole('alert')).toBeInTheDocument();
    expect(screen.getAllByRole('alert')).toHaveLength(1);
  });
});

describe('new schedule', () => {
  async function openForm() {
    // Opening at 10:00:30 local time.
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(2030, 5, 1, 10, 0, 30) });
    const onClose = await open();
    fireEvent.click(screen.getByRole('button', { name: '＋ New Schedule' }));
    return onClose;
  }
  const add = () => click(screen.getByRole('button', { name: 'Add' }));

  it('starts five minutes ahead and sends the run time in UTC', async () => {
    const bridge = installFakeBridge();
    await openForm();
    expect(field('runTime')).toHaveValue('2030-06-01T10:05');
    fireEvent.change(field('name'), { target: { value: '  Morning  ' } });
    fireEvent.change(field('targetId'), { target: { value: 'm1' } });
    await add();
    expect(bridge.calls[1]).toEqual({
      cmd: 'create_schedule',
      args: {
        input: {
          name: 'Morning',
          target_type: 'macro',
          target_id: 'm1',
          trigger_type: 'once',
          speed: 1,
          loop_count: 1,
          run_at: new Date(2030, 5, 1, 10, 5).toISOString(),
        },
      },
    });
    // The form closes; its name is emptied for the next one, the rest stays.
    expect(screen.queryByRole('form')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '＋ New Schedule' }));
    expect(field('name')).toHaveValue('');
    expect(field('targetId')).toHaveValue('m1');
  });

  it.each([
    ['no name', {}, 'Please enter a name'],
    ['no target', { name: 'x' }, 'Please select a target'],
    ['an emptied run time', { name: 'x', targetId: 'm1', runTime: '' }, 'Please enter a valid date and time'],
    ['a past run time', { name: 'x', targetId: 'm1', runTime: '2030-06-01T09:59' }, 'The run time has already passed'],
  ])('refuses %s in the form and sends nothing', async (_what, values: Record<string, string>, message) => {
    const bridge = installFakeBridge();
    await openForm();
    for (const [name, value] of Object.entries(values)) fireEvent.change(field(name), { target: { value } });
    await add();
    expect(within(screen.getByRole('form')).getByRole('alert')).toHaveTextContent(message);
    expect(bridge.commandNames()).toEqual(['list_schedules']);
  });

  it('builds interval and window schedules and refuses an interval of 0', async () => {
    const bridge = installFakeBridge();
    await openForm();
    fireEvent.change(field('name'), { target: { value: 'Poll' } });
    fireEvent.change(field('targetType'), { target: { value: 'script' } });
    fireEvent.change(field('targetId'), { target: { value: 's1' } });
    fireEvent.change(field('triggerType'), { target: { value: 'interval' } });
    fireEvent.change(field('hours'), { target: { value: '0' } });
    fireEvent.change(field('minutes'), { target: { value: '0' } });
    await add();
    expect(screen.getByRole('alert')).toHaveTextContent('Interval must be at least 1 minute');
    fireEvent.change(field('hours'), { target: { value: '2' } });
    fireEvent.change(field('minutes'), { target: { value: '30' } });
    await add();
    expect(bridge.calls[1]?.args).toMatchObject({
      input: { target_type: 'script', target_id: 's1', interval_secs: 9000 },
    });
  });

  it('empties the target when the target type changes', async () => {
    installFakeBridge();
    await openForm();
    fireEvent.change(field('targetId'), { target: { value: 'm1' } });
    fireEvent.change(field('targetType'), { target: { value: 'script' } });
    expect(field('targetId')).toHaveValue('');
    expect(
      within(field('targetId'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Select target...', 'Report']);
  });

  it('shows the native refusal in the form; Cancel clears it and keeps the values', async () => {
    const refusal = 'speed は 0.1 〜 10.0 の範囲で指定してください（指定値: 0）';
    const bridge = installFakeBridge().fail('create_schedule', refusal);
    await openForm();
    fireEvent.change(field('name'), { target: { value: 'x' } });
    fireEvent.change(field('targetId'), { target: { value: 'm1' } });
    fireEvent.change(field('speed'), { target: { value: '' } });
    await add();
    expect(bridge.calls[1]?.args).toMatchObject({ input: { speed: 0 } });
    expect(screen.getByRole('alert')).toHaveTextContent(refusal);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '＋ New Schedule' }));
    expect(field('name')).toHaveValue('x');
  });

  it('sends one request while saving', async () => {
    const answer = deferred<null>();
    const bridge = installFakeBridge().answer('create_schedule', () => answer.promise);
    await openForm();
    fireEvent.change(field('name'), { target: { value: 'x' } });
    fireEvent.change(field('targetId'), { target: { value: 'm1' } });
    fireEvent.submit(screen.getByRole('form'));
    fireEvent.submit(screen.getByRole('form'));
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled();
    await act(async () => {
      answer.resolve(null);
      await flush();
    });
    expect(bridge.commandNames().filter((c) => c === 'create_schedule')).toHaveLength(1);
  });

  it('shows the repeat count it will send', async () => {
    installFakeBridge();
    await openForm();
    fireEvent.change(field('loopCount'), { target: { value: '0' } });
    fireEvent.blur(field('loopCount'));
    expect(field('loopCount')).toHaveValue(1);
  });
});
