import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { useAppStore } from '../stores/appStore';
import { errorText } from '../bridge/bridge';
import type { TargetType } from '../bridge/types';
import { DialogFrame, DialogHead, ErrorLine } from './DialogFrame';
import { ScheduleRow } from './scheduler/ScheduleRow';
import {
  LOOP_MAX,
  LOOP_MIN,
  buildCreateInput,
  loopCountOf,
  toLocalInputValue,
  type ScheduleForm,
  type TriggerType,
} from './scheduler/scheduleForm';

export interface SchedulerDialogProps {
  onClose: () => void;
}

const RUN_TIME_LEAD_MS = 5 * 60 * 1000;

function initialForm(): ScheduleForm {
  return {
    name: '',
    targetType: 'macro',
    targetId: '',
    triggerType: 'once',
    windowTitle: '',
    runTime: toLocalInputValue(new Date(Date.now() + RUN_TIME_LEAD_MS)),
    hours: '1',
    minutes: '0',
    speed: '1',
    loopCount: '1',
  };
}

function Caption({ children }: { children: ReactNode }) {
  return <span className="text-[11px] text-fg-3">{children}</span>;
}

/** The schedules: switch, delete, and a form for a new one. */
export function SchedulerDialog({ onClose }: SchedulerDialogProps) {
  const { t, lang } = useTranslation();
  const schedules = useAppStore((s) => s.schedules);
  const macros = useAppStore((s) => s.macros);
  const scripts = useAppStore((s) => s.scripts);
  const failures = useAppStore((s) => s.scheduleFailures);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState(initialForm);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  useEffect(() => {
    // A failing reload leaves the list the store already holds.
    useAppStore
      .getState()
      .loadSchedules()
      .catch(() => {});
  }, []);

  const edit = <K extends keyof ScheduleForm>(key: K, value: ScheduleForm[K]) =>
    setForm((f) => ({ ...f, [key]: value }));

  const add = async () => {
    if (savingRef.current) return;
    const built = buildCreateInput(form, new Date());
    if ('error' in built) {
      setError(t(built.error));
      return;
    }
    setError(null);
    savingRef.current = true;
    setSaving(true);
    try {
      await useAppStore.getState().createSchedule(built.input);
      setFormOpen(false);
      edit('name', '');
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const toggle = (id: string, enabled: boolean) =>
    useAppStore
      .getState()
      .setScheduleEnabled(id, enabled)
      .catch((failure: unknown) => setError(errorText(failure)));
  const remove = (id: string) =>
    useAppStore
      .getState()
      .deleteSchedule(id)
      .catch((failure: unknown) => setError(errorText(failure)));

  const targets = form.targetType === 'macro' ? macros : scripts;
  const title = t('schedule.title');
  return (
    <DialogFrame label={title} width={520} maxHeight="80vh" onBackdrop={onClose} onEscape={onClose}>
      <DialogHead title={title} onClose={onClose} closeLabel={t('common.close')} />
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-4 py-3">
        {!formOpen ? <ErrorLine text={error} /> : null}
        {!formOpen && schedules.length === 0 ? (
          <p className="py-6 text-center text-xs text-fg-3">{t('schedule.empty')}</p>
        ) : null}
        {schedules.map((s) => (
          <ScheduleRow
            key={s.id}
            schedule={s}
            targetName={(s.target_type === 'macro' ? macros : scripts).find((m) => m.id === s.target_id)?.name}
            failure={failures[s.id]}
            onToggle={(enabled) => void toggle(s.id, enabled)}
            onDelete={() => void remove(s.id)}
            t={t}
            lang={lang}
          />
        ))}
      </div>
      <div className="shrink-0 px-4 pb-4 pt-2 border-t border-line">
        {!formOpen ? (
          <button type="button" className="btn btn-ghost w-full justify-center" onClick={() => setFormOpen(true)}>
            {t('schedule.new_btn')}
          </button>
        ) : (
          <form
            className="flex flex-col gap-2"
            aria-label={t('schedule.new_title')}
            onSubmit={(e) => {
              e.preventDefault();
              void add();
            }}
          >
            <div className="text-xs font-semibold text-fg-1">{t('schedule.new_title')}</div>
            <ErrorLine text={error} />
            <input
              className="ui-input"
              name="name"
              aria-label={t('schedule.name_placeholder')}
              placeholder={t('schedule.name_placeholder')}
              value={form.name}
              onChange={(e) => edit('name', e.target.value)}
            />
            <div className="flex gap-2">
              <select
                className="ui-select"
                name="targetType"
                aria-label={`${t('schedule.target_macro')} / ${t('schedule.target_script')}`}
                value={form.targetType}
                onChange={(e) => setForm((f) => ({ ...f, targetType: e.target.value as TargetType, targetId: '' }))}
              >
                <option value="macro">{t('schedule.target_macro')}</option>
                <option value="script">{t('schedule.target_script')}</option>
              </select>
              <select
                className="ui-select min-w-0 flex-1"
                name="targetId"
                aria-label={t('schedule.target_select')}
                value={form.targetId}
                onChange={(e) => edit('targetId', e.target.value)}
              >
                <option value="">{t('schedule.target_select')}</option>
                {targets.map((item) => (
                  <option key={item.id} value={item.id}>
                    {item.name}
                  </option>
                ))}
              </select>
            </div>
            <div className="flex items-center gap-2">
              <select
                className="ui-select shrink-0"
                name="triggerType"
                aria-label={`${t('schedule.once')} / ${t('schedule.interval')} / ${t('schedule.window_focus')}`}
                value={form.triggerType}
                onChange={(e) => edit('triggerType', e.target.value as TriggerType)}
              >
                <option value="once">{t('schedule.once')}</option>
                <option value="interval">{t('schedule.interval')}</option>
                <option value="window_focus">{t('schedule.window_focus')}</option>
              </select>
              {form.triggerType === 'once' ? (
                <input
                  type="datetime-local"
                  className="ui-input min-w-0 flex-1"
                  name="runTime"
                  aria-label={t('schedule.once')}
                  value={form.runTime}
                  onChange={(e) => edit('runTime', e.target.value)}
                />
              ) : null}
              {form.triggerType === 'window_focus' ? (
                <input
                  className="ui-input min-w-0 flex-1"
                  name="windowTitle"
                  aria-label={t('schedule.window_title_placeholder')}
                  placeholder={t('schedule.window_title_placeholder')}
                  value={form.windowTitle}
                  onChange={(e) => edit('windowTitle', e.target.value)}
                />
              ) : null}
              {form.triggerType === 'interval' ? (
                <span className="flex items-center gap-1">
                  <input
                    type="number"
                    className="ui-input w-16"
                    name="hours"
                    aria-label={t('schedule.hours_unit')}
                    min={0}
                    max={999}
                    value={form.hours}
                    onChange={(e) => edit('hours', e.target.value)}
                  />
                  <Caption>{t('schedule.hours_unit')}</Caption>
                  <input
                    type="number"
                    className="ui-input w-16"
                    name="minutes"
                    aria-label={t('schedule.every_label')}
                    min={0}
                    max={59}
                    value={form.minutes}
                    onChange={(e) => edit('minutes', e.target.value)}
                  />
                  <Caption>{t('schedule.every_label')}</Caption>
                </span>
              ) : null}
            </div>
            <div className="flex items-center gap-2">
              <Caption>{t('schedule.speed_label')}</Caption>
              <input
                type="number"
                className="ui-input w-20"
                name="speed"
                aria-label={t('schedule.speed_label')}
                min={0.1}
                max={10}
                step={0.1}
                value={form.speed}
                onChange={(e) => edit('speed', e.target.value)}
              />
              <Caption>{t('schedule.loop_label')}</Caption>
              <input
                type="number"
                className="ui-input w-20"
                name="loopCount"
                aria-label={t('schedule.loop_label')}
                min={LOOP_MIN}
                max={LOOP_MAX}
                step={1}
                value={form.loopCount}
                onChange={(e) => edit('loopCount', e.target.value)}
                // Shows the count that will be sent: a whole number from 1 to 9999.
                onBlur={(e) => edit('loopCount', String(loopCountOf(e.target.value)))}
              />
              <Caption>{t('schedule.loop_suffix')}</Caption>
            </div>
            <div className="flex justify-end gap-2">
              <button
                type="button"
                className="btn btn-ghost"
                onClick={() => {
                  setFormOpen(false);
                  setError(null);
                }}
              >
                {t('common.cancel')}
              </button>
              <button type="submit" className="btn btn-primary" disabled={saving}>
                {saving ? t('common.saving') : t('schedule.add')}
              </button>
            </div>
          </form>
        )}
      </div>
    </DialogFrame>
  );
}
