import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../../i18n';
import {
  buildCreateInput,
  formatInterval,
  formatScheduleTime,
  parseLocalInput,
  toLocalInputValue,
  type ScheduleForm,
} from './scheduleForm';

// A zone nine hours ahead of UTC, without daylight saving.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Asia/Tokyo';
});
afterAll(() => {
  process.env.TZ = zone;
});

const t = (key: Parameters<typeof translate>[1], params?: Parameters<typeof translate>[2]) =>
  translate('en', key, params);

describe('formatInterval', () => {
  it.each([
    [45, '45s'],
    [59, '59s'],
    [60, '1m'],
    [90, '1m'],
    [3599, '59m'],
    [3600, '1h'],
    [7200, '2h'],
    [9000, '2h 30m'],
    [3601, '1h 0m'],
    [5459, '1h 30m'],
  ])('%i seconds read %s', (secs, text) => {
    expect(formatInterval(secs, t)).toBe(text);
  });
});

describe('formatScheduleTime', () => {
  it.each([null, undefined, '', 'not a date'])('shows a dash for %j', (value) => {
    expect(formatScheduleTime(value, 'en')).toBe('—');
  });

  it('shows month, day, hour and minute in local time, by the language', () => {
    expect(formatScheduleTime('2030-01-01T00:05:00Z', 'en')).toBe('01/01, 09:05 AM');
    expect(formatScheduleTime('2030-01-01T00:05:00Z', 'ja')).toBe('01/01 09:05');
    expect(formatScheduleTime('2030-01-01T00:05:00Z', 'de')).toBe(formatScheduleTime('2030-01-01T00:05:00Z', 'en'));
  });
});

describe('run time field', () => {
  it('starts five minutes ahead in local time, seconds dropped', () => {
    const opened = new Date('2030-06-01T01:00:42Z'); // 10:00:42 in the zone
    expect(toLocalInputValue(new Date(opened.getTime() + 5 * 60_000))).toBe('2030-06-01T10:05');
  });

  it.each(['', '2030-02-31T10:00', '2030-13-01T10:00', '2030-01-01T25:00', '2030-01-01', 'tomorrow'])(
    'names no time for %j',
    (value) => {
      expect(parseLocalInput(value)).toBeNull();
    },
  );
});

describe('buildCreateInput', () => {
  const now = new Date('2030-06-01T01:00:00Z');
  const form = (changes: Partial<ScheduleForm>): ScheduleForm => ({
    name: 'Nightly',
    targetType: 'macro',
    targetId: 'm1',
    triggerType: 'once',
    windowTitle: '',
    runTime: '2030-06-01T10:05',
    hours: '1',
    minutes: '0',
    speed: '1',
    loopCount: '1',
    ...changes,
  });

  it('sends a once schedule at the same instant in UTC, keys in the reader order', () => {
    const built = buildCreateInput(form({ name: '  Nightly  ' }), now);
    expect(built).toEqual({
      input: {
        name: 'Nightly',
        target_type: 'macro',
        target_id: 'm1',
        trigger_type: 'once',
        speed: 1,
        loop_count: 1,
        run_at: '2030-06-01T01:05:00.000Z',
      },
    });
    expect('input' in built && Object.keys(built.input)).toEqual([
      'name',
      'target_type',
      'target_id',
      'trigger_type',
      'speed',
      'loop_count',
      'run_at',
    ]);
  });

  it.each<[string, Partial<ScheduleForm>, string]>([
    ['a name of blanks', { name: '   ' }, 'schedule.err_name'],
    ['no target', { targetId: '' }, 'schedule.err_target'],
    ['an empty run time', { runTime: '' }, 'schedule.err_run_at'],
    ['a day that does not exist', { runTime: '2030-02-30T10:00' }, 'schedule.err_run_at'],
    ['a run time now', { runTime: '2030-06-01T10:00' }, 'schedule.err_run_at_past'],
    ['a past run time', { runTime: '2029-06-01T10:00' }, 'schedule.err_run_at_past'],
    ['a window title of blanks', { triggerType: 'window_focus', windowTitle: '  ' }, 'schedule.err_window_title'],
    ['an interval of 0 h 0 min', { triggerType: 'interval', hours: '0', minutes: '0' }, 'schedule.err_interval'],
    ['an interval of emptied fields', { triggerType: 'interval', hours: '', minutes: '' }, 'schedule.err_interval'],
    ['a negative interval', { triggerType: 'interval', hours: '-1', minutes: '0' }, 'schedule.err_interval'],
  ])('refuses %s', (_what, changes, error) => {
    expect(buildCreateInput(form(changes), now)).toEqual({ error });
  });

  it.each<[string, Partial<ScheduleForm>, Record<string, unknown>]>([
    ['2 h 30 min', { triggerType: 'interval', hours: '2', minutes: '30' }, { interval_secs: 9000 }],
    ['90 min', { triggerType: 'interval', hours: '0', minutes: '90' }, { interval_secs: 5400 }],
    ['a fraction of a minute, rounded', { triggerType: 'interval', hours: '0', minutes: '0.01' }, { interval_secs: 1 }],
    ['a trimmed window title', { triggerType: 'window_focus', windowTitle: ' Editor ' }, { window_title: 'Editor' }],
    ['an emptied speed as 0', { speed: '' }, { speed: 0 }],
    ['a typed speed as it is', { speed: '25' }, { speed: 25 }],
    ['a repeat count of 0 as 1', { loopCount: '0' }, { loop_count: 1 }],
    ['a fractional repeat count rounded', { loopCount: '2.6' }, { loop_count: 3 }],
    ['a repeat count above 9999 as 9999', { loopCount: '100000' }, { loop_count: 9999 }],
  ])('sends %s', (_what, changes, expected) => {
    const built = buildCreateInput(form(changes), now);
    expect('input' in built && built.input).toMatchObject(expected);
  });

  it('sends only the field of the chosen trigger', () => {
    const built = buildCreateInput(form({ triggerType: 'interval', windowTitle: 'x', runTime: 'junk' }), now);
    expect('input' in built && Object.keys(built.input).slice(6)).toEqual(['interval_secs']);
  });
});
