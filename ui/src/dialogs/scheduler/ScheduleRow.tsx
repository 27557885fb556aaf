import type { TFunction } from '../../i18n';
import type { Schedule, ScheduleFailed } from '../../bridge/types';
import { TrashIcon } from '../../shared/icons';
import { formatInterval, formatScheduleTime } from './scheduleForm';

export interface ScheduleRowProps {
  schedule: Schedule;
  /** The target's name; absent when no stored item of its kind has its id. */
  targetName?: string | undefined;
  /** Why its last start failed, when it did. */
  failure?: ScheduleFailed | undefined;
  onToggle: (enabled: boolean) => void;
  onDelete: () => void;
  t: TFunction;
  lang: string;
}

function triggerText(schedule: Schedule, t: TFunction, lang: string): string {
  const trigger = schedule.trigger;
  switch (trigger.type) {
    case 'once':
      return t('schedule.once_label', { date: formatScheduleTime(trigger.run_at, lang) });
    case 'window_focus':
      return t('schedule.window_focus_label', { title: trigger.title });
    default:
      return t('schedule.interval_label', { interval: formatInterval(trigger.interval_secs, t) });
  }
}

/** One schedule: its switch, kind, name, target and trigger, next run and delete button. */
export function ScheduleRow({ schedule, targetName, failure, onToggle, onDelete, t, lang }: ScheduleRowProps) {
  const isMacro = schedule.target_type === 'macro';
  const on = schedule.enabled;
  const missing = targetName === undefined;
  // What the scheduler last said of it: switched off for its missing target, or a failed start.
  const problem =
    failure?.reason === 'target_missing'
      ? on
        ? null
        : t('schedule.off_target_missing')
      : failure?.reason === 'start_failed'
        ? t('schedule.start_failed', { message: failure.message })
        : null;
  return (
    <div
      data-schedule-id={schedule.id}
      className={`flex items-center gap-3 rounded-lg border bg-app px-3 py-2 ${on ? 'border-line-strong opacity-100' : 'border-line opacity-60'}`}
    >
      <button
        type="button"
        role="switch"
        aria-checked={on}
        title={on ? t('schedule.disable_tooltip') : t('schedule.enable_tooltip')}
        className={`toggle shrink-0 ${on ? 'on !bg-blue-500' : 'off'}`}
        onClick={() => onToggle(!on)}
      >
        <span className="toggle-knob" />
      </button>
      <span
        className={`shrink-0 rounded px-1.5 text-[10px] font-bold ${
          isMacro ? 'bg-[rgba(59,130,246,0.18)] text-blue-400' : 'bg-[rgba(168,85,247,0.18)] text-purple-400'
        }`}
      >
        {isMacro ? 'REC' : 'SCR'}
      </span>
      <div className="min-w-0 flex-1">
        <div className="truncate text-xs font-semibold text-fg-1">{schedule.name}</div>
        <div className="truncate text-[11px] text-fg-3">
          {missing ? (
            <span className="text-warning" title={schedule.target_id} data-target-missing>
              {t('schedule.target_missing')}
            </span>
          ) : (
            targetName
          )}{' '}
          · {triggerText(schedule, t, lang)}
        </div>
        {problem !== null ? (
          <div className="truncate text-[11px] text-warning" title={problem} data-schedule-problem>
            ⚠ {problem}
          </div>
        ) : null}
        {on && schedule.next_run_at ? (
          <div className="truncate text-[11px] text-accent-soft">
            {t('schedule.next_run', { date: formatScheduleTime(schedule.next_run_at, lang) })}
          </div>
        ) : null}
      </div>
      <button
        type="button"
        className="icon-btn shrink-0"
        title={t('common.delete')}
        aria-label={t('common.delete')}
        onClick={onDelete}
      >
        <TrashIcon />
      </button>
    </div>
  );
}
