import { useEffect, useRef } from 'react';
import { useTranslation } from '../../i18n';

export interface PrintConsoleProps {
  lines: readonly string[];
  onClear: () => void;
}

/** What script runs printed, oldest first; absent while there is nothing. */
export function PrintConsole({ lines, onClear }: PrintConsoleProps) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);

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
    <div className="mt-2 shrink-0 rounded" style={{ background: '#020617', border: '1px solid #1e293b' }} data-view="console">
      <div className="flex items-center justify-between px-2 py-1 text-[11px]" style={{ color: '#94a3b8' }}>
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
      {/* One text of all lines: a new line at the full log changes one text, not every row. */}
      <div
        ref={box}
        className="max-h-32 overflow-y-auto whitespace-pre-wrap break-all px-2 pb-1 font-mono text-[11px]"
        style={{ color: '#4ade80', userSelect: 'text' }}
        data-console-lines
      >
        {lines.join('\n') + (lines[lines.length - 1] === '' ? '\n' : '')}
      </div>
    </div>
  );
}
