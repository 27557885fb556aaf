import { useCallback, useEffect, useRef, useState } from 'react';
import { translate, useTranslation } from '../i18n';
import { clearLogEntries, listLogEntries } from '../shared/directCommands';
import type { LogEntry } from '../bridge/types';

/** The dot's colour: green for a run that ended well, yellow for a stopped one, red for the rest. */
export function statusClass(status: string): string {
  if (status === 'ok') return 'bg-green-400';
  if (status === 'stopped') return 'bg-yellow-400';
  return 'bg-red-400';
}

/** Local time without the year, two digits each, as the web view writes it for the UI language. */
export function formatStartTime(startedAt: string, lang: string): string {
  const date = new Date(startedAt);
  if (Number.isNaN(date.getTime())) return startedAt;
  return date.toLocaleString(translate(lang, 'common.date_locale'), {
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  });
}

/** The execution log, newest first, read each time the view is shown and on Refresh. */
export function HistoryView() {
  const { t, lang } = useTranslation();
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const alive = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const list = await listLogEntries(100);
      if (alive.current) setEntries(list);
    } catch {
      // The previous list stays.
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  const clear = async () => {
    try {
      await clearLogEntries();
      if (alive.current) setEntries([]);
    } catch {
      // The list stays as it is.
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-view="history">
      <div className="flex shrink-0 items-center gap-2 px-4 py-2.5 border-b border-line">
        <span className="text-[13px] font-semibold">{t('log.title')}</span>
        <button type="button" className="btn btn-ghost ml-auto" onClick={() => void load()}>
          {t('common.refresh')}
        </button>
        <button type="button" className="btn btn-danger" disabled={entries.length === 0} onClick={() => void clear()}>
          {t('common.clear')}
        </button>
      </div>
      {loading ? (
        <div className="flex flex-1 items-center justify-center text-fg-3">{t('common.loading')}</div>
      ) : entries.length === 0 ? (
        <div className="flex flex-1 items-center justify-center text-fg-3">{t('log.empty')}</div>
      ) : (
        <ul className="min-h-0 flex-1 overflow-y-auto py-1">
          {entries.map((entry) => (
            <li
              key={entry.id}
              data-log-status={entry.status}
              className="flex items-center gap-2.5 px-4 py-1.5 text-xs border-b border-line-subtle"
            >
              <span className={`h-2 w-2 shrink-0 rounded-full ${statusClass(entry.status)}`} data-status-dot />
              {entry.target_type === 'macro' ? (
                <span className="shrink-0 rounded bg-blue-500/15 px-1.5 text-[10px] font-semibold text-blue-400">
                  REC
                </span>
              ) : (
                <span className="shrink-0 rounded bg-purple-500/15 px-1.5 text-[10px] font-semibold text-purple-400">
                  SCR
                </span>
              )}
              <span className="min-w-0 flex-1 truncate" title={entry.name}>
                {entry.name}
              </span>
              <span className="shrink-0 tabular-nums text-fg-3">{formatStartTime(entry.started_at, lang)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
