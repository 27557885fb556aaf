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

  // The newest line comes into view; only the console's own box scrolls.
  useEffect(() => {
    const el = box.current;
    el?.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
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
      <div
        ref={box}
        className="max-h-32 overflow-y-auto px-2 pb-1 font-mono text-[11px]"
        style={{ color: '#4ade80', userSelect: 'text' }}
      >
        {lines.map((line, i) => (
          <div key={i} className="whitespace-pre-wrap break-all" data-console-line>
            {line === '' ? '\u00a0' : line}
          </div>
        ))}
      </div>
    </div>
  );
}
