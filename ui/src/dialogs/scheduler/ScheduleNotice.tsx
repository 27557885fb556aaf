import { useTranslation } from '../../i18n';
import { useAppStore } from '../../stores/appStore';

/** The page's word on a schedule that could not start or was switched off, until dismissed. */
export function ScheduleNotice() {
  const { t } = useTranslation();
  const notice = useAppStore((s) => s.scheduleNotice);
  if (notice === null) return null;
  const text =
    notice.reason === 'target_missing'
      ? t('schedule.notice_target_missing', { name: notice.name })
      : t('schedule.notice_start_failed', { name: notice.name, message: notice.message });
  return (
    <div
      role="alert"
      className="flex shrink-0 items-center gap-2 border-b border-[rgba(251,191,36,0.25)] bg-[rgba(251,191,36,0.12)] px-3 py-1.5 text-xs text-warning"
      data-banner="schedule"
    >
      <span className="min-w-0 flex-1 truncate" title={text}>
        ⚠ {text}
      </span>
      <button
        type="button"
        className="shrink-0 opacity-70 hover:opacity-100 bg-transparent border-0 text-inherit cursor-pointer"
        aria-label={t('common.close')}
        onClick={() => useAppStore.getState().dismissScheduleNotice()}
      >
        ✕
      </button>
    </div>
  );
}
