import { useEffect, useMemo, useRef } from 'react';
import type { ScriptProgress } from '../../bridge/types';
import { findRunningLine } from './runningLine';

export interface RunningScriptViewProps {
  content: string;
  progress: ScriptProgress;
}

/** The script text while it runs, with the line of the running top-level command lit. */
export function RunningScriptView({ content, progress }: RunningScriptViewProps) {
  const lines = useMemo(() => content.split('\n'), [content]);
  const running = useMemo(() => findRunningLine(content, progress.step), [content, progress.step]);
  const box = useRef<HTMLPreElement>(null);
  const lit = useRef<HTMLDivElement>(null);

  // The lit line comes into view by the least movement of the view's own scrolling.
  useEffect(() => {
    const el = box.current;
    const row = lit.current;
    if (!el || !row) return;
    const top = row.offsetTop;
    const bottom = top + row.offsetHeight;
    if (top < el.scrollTop) el.scrollTo?.({ top, behavior: 'smooth' });
    else if (bottom > el.scrollTop + el.clientHeight)
      el.scrollTo?.({ top: bottom - el.clientHeight, behavior: 'smooth' });
  }, [running]);

  return (
    <pre
      ref={box}
      className="relative m-0 h-full overflow-auto rounded py-2 font-mono text-[13px] leading-relaxed border border-violet-600 bg-slate-900"
      data-view="running-script"
    >
      {lines.map((line, i) => (
        <div
          key={i}
          ref={i === running ? lit : undefined}
          className={`px-3 ${i === running ? 'bg-[rgba(124,58,237,0.5)] text-violet-50' : 'text-slate-300'}`}
          data-running={i === running || undefined}
        >
          {line === '' ? ' ' : line}
        </div>
      ))}
    </pre>
  );
}
