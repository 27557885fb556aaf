import { translate, type TFunction, type TKey } from '../../i18n';
import type { CreateScheduleInput, TargetType } from '../../bridge/types';

export type TriggerType = CreateScheduleInput['trigger_type'];

/** A schedule time as local month, day, hour and minute, or "—" when there is none. */
export function formatScheduleTime(value: string | null | undefined, lang: string): string {
  if (!value) return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '—';
  return date.toLocaleString(translate(lang, 'common.date_locale'), {
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
}

/** An interval in seconds as the largest units that fit; left-over seconds are not shown. */
export function formatInterval(secs: number, t: TFunction): string {
  if (secs < 60) return t('schedule.secs', { n: secs });
  if (secs < 3600) return t('schedule.mins', { n: Math.floor(secs / 60) });
  if (secs % 3600 === 0) return t('schedule.hours', { n: secs / 3600 });
  return t('schedule.hours_mins', { h: Math.floor(secs / 3600), m: Math.floor((secs % 3600) / 60) });
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The value of a local date-and-time field for an instant: "YYYY-MM-DDTHH:MM", seconds dropped. */
export function toLocalInputValue(date: Date): string {
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}`
  );
}

/** Reads a local date-and-time field's value as a local time; null when it names no real time. */
export function parseLocalInput(value: string): Date | null {
  const m = /^(\d{4,})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/.exec(value);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((part) => Number(part ?? 0)) as [
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  const date = new Date(y, mo - 1, d, h, mi, s);
  // Date rolls 31 February over into March; such a value names no day.
  const same =
    date.getFullYear() === y &&
    date.getMonth() === mo - 1 &&
    date.getDate() === d &&
    date.getHours() === h &&
    date.getMinutes() === mi;
  return same ? date : null;
}

/** The new-schedule form's values, as its fields hold them. */
export interface ScheduleForm {
  name: string;
  targetType: TargetType;
  targetId: string;
  triggerType: TriggerType;
  windowTitle: string;
  runTime: string;
  hours: string;
  minutes: string;
  speed: string;
  loopCount: string;
}

export const LOOP_MIN = 1;
export const LOOP_MAX = 9999;

/** A number field's value; an emptied or unreadable field counts as 0. */
export function fieldNumber(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

/** The repeat count that is sent: a whole number from 1 to 9999. */
export function loopCountOf(text: string): number {
  return Math.min(LOOP_MAX, Math.max(LOOP_MIN, Math.round(fieldNumber(text))));
}

export type BuildResult = { input: CreateScheduleInput } | { error: TKey };

/**
 * The argument of "create_schedule" for the form, or the error to show instead. The keys come in
 * the order the native reader lists them; exactly one trigger field is sent.
 */
export function buildCreateInput(form: ScheduleForm, now: Date): BuildResult {
  const name = form.name.trim();
  if (name === '') return { error: 'schedule.err_name' };
  if (form.targetId === '') return { error: 'schedule.err_target' };
  const input: CreateScheduleInput = {
    name,
    target_type: form.targetType,
    target_id: form.targetId,
    trigger_type: form.triggerType,
    speed: fieldNumber(form.speed),
    loop_count: loopCountOf(form.loopCount),
  };
  switch (form.triggerType) {
    case 'once': {
      const at = parseLocalInput(form.runTime);
      if (!at) return { error: 'schedule.err_run_at' };
      if (at.getTime() <= now.getTime()) return { error: 'schedule.err_run_at_past' };
      input.run_at = at.toISOString();
      break;
    }
    case 'window_focus': {
      const title = form.windowTitle.trim();
      if (title === '') return { error: 'schedule.err_window_title' };
      input.window_title = title;
      break;
    }
    case 'interval': {
      const secs = Math.round(
        Math.max(0, fieldNumber(form.hours)) * 3600 + Math.max(0, fieldNumber(form.minutes)) * 60,
      );
      if (secs <= 0) return { error: 'schedule.err_interval' };
      input.interval_secs = secs;
      break;
    }
  }
  return { input };
}
