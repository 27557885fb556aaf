export interface ProgressDisplayProps {
  /** 0-based index of the current step. */
  current: number;
  total: number;
}

/** The share of the run done so far, counting the current step, as a percentage from 0 to 100. */
export function progressPercent(current: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, ((current + 1) / total) * 100));
}

/** A progress track and "current / total", counting steps from 1. */
export function ProgressDisplay({ current, total }: ProgressDisplayProps) {
  return (
    <div className="flex min-w-0 flex-1 items-center gap-2" data-view="progress">
      <div className="progress-track">
        <div className="progress-fill" style={{ width: `${progressPercent(current, total)}%` }} />
      </div>
      <span className="shrink-0 text-[11px] tabular-nums text-fg-2">
        {current + 1} / {total}
      </span>
    </div>
  );
}
