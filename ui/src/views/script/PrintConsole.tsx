import { useEffect, useMemo, useRef } from 'react';
import { useTranslation } from '../../i18n';
import { ERROR_PREFIX } from '../printLog';

export interface PrintConsoleProps {
  lines: readonly string[];
  onClear: () => void;
}

/**
 * The lines as runs of one kind, each one text: a new line at the full log changes the last run,
 * not every row. Error lines are runs of their own.
 */
export function consoleRuns(lines: readonly string[]): { error: boolean; text: string }[] {
  const runs: { error: boolean; lines: string[] }[] = [];
  for (const line of lines) {
    const error = line.startsWith(ERROR_PREFIX);
    const last = runs[runs.length - 1];
    if (last && last.error === error) last.lines.push(line);
    else runs.push({ error, lines: [line] });
  }
  return runs.map((r, i) => ({
    error: r.error,
    // Each run but the last ends its own line; a last empty line still shows.
    text: r.lines.join('\n') + (i < runs.length - 1 ? '\n' : r.lines[r.lines.length - 1] === '' ? '\n' : ''),
  }));
}

/** What script runs printed, oldest first; absent while there is nothing. */
export function PrintConsole({ lines, onClear }: PrintConsoleProps) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const runs = useMemo(() => consoleRuns(lines), [lines]);

  // The newest line comes into view; only the console's own box scrolls, smoothly unless it is
  // far behind (a burst of output).
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const behind = el.scrollHeight - el.clientHeight - el.scrollTop;
    el.scrollTo?.({ top: el.scrollHeight, behavior: behind > 2 * el.clientHeight ? 'auto' : 'smooth' });
  }, [lines]);

  if (lines.length === 0) return null;
  return (
    <div className="mt-2 shrink-0 rounded bg-slate-950 border border-slate-800" data-view="console">
      <div className="flex items-center justify-between px-2 py-1 text-[11px] text-slate-400">
        <span>{t('console.title')}</span>
        <button
          type="button"
          className="rounded px-1.5 hover:bg-slate-800"
          title={t('console.clear')}
          onClick={onClear}
        >
          {t('console.clear')}
        </button>
      </div>
      <div
        ref={box}
        className="max-h-32 overflow-y-auto whitespace-pre-wrap break-all px-2 pb-1 font-mono text-[11px] text-green-400 select-text"
        data-console-lines
      >
        {runs.map((run, i) =>
          run.error ? (
            <span className="text-red-400" key={i} data-console-error>
              {run.text}
            </span>
          ) : (
            <span key={i}>{run.text}</span>
          ),
        )}
      </div>
    </div>
  );
}
