import { useRef, useState } from 'react';

export interface SelectOption {
  value: number;
  label: string;
}

export type SelectKind = 'speed' | 'repeat';

export interface LabelledSelectProps {
  label: string;
  value: number;
  onChange: (value: number) => void;
  options: SelectOption[];
  /** A speed shows a custom value as "×1.5", a repeat count as "7×". */
  kind: SelectKind;
}

const CUSTOM = '__custom';

export function customLabel(kind: SelectKind, value: number): string {
  return kind === 'speed' ? `×${value}` : `${value}×`;
}

/**
 * The value a typed custom entry gives: the number it reads as, or the previous value when it
 * reads as no number or as 0. A speed must also be above 0.
 */
export function readCustomValue(kind: SelectKind, text: string, previous: number): number {
  const trimmed = text.trim();
  const n = Number(trimmed);
  if (trimmed === '' || !Number.isFinite(n) || n === 0) return previous;
  if (kind === 'speed' && n < 0) return previous;
  return n;
}

/** A caption and a drop-down of fixed choices, with "…" for a value of one's own. */
export function LabelledSelect({ label, value, onChange, options, kind }: LabelledSelectProps) {
  const [editing, setEditing] = useState<string | null>(null);
  // Set once the field has been left by Enter or Escape, so that its blur changes nothing more.
  const ended = useRef(false);
  const custom = !options.some((o) => o.value === value);

  const edit = () => {
    ended.current = false;
    setEditing(String(value));
  };

  const leave = () => {
    ended.current = true;
    setEditing(null);
  };

  const commit = (text: string) => {
    if (ended.current) return;
    leave();
    const next = readCustomValue(kind, text, value);
    if (next !== value) onChange(next);
  };

  return (
    <label className="flex shrink-0 items-center gap-1.5" data-select={kind}>
      <span className="select-caption whitespace-nowrap text-[11px] text-fg-3">{label}</span>
      {editing === null ? (
        <select
          className="ui-select"
          // The caption gives way in a narrow bar; the name stays.
          aria-label={label}
          title={label}
          value={String(value)}
          onChange={(e) => {
            if (e.target.value === CUSTOM) edit();
            else onChange(Number(e.target.value));
          }}
        >
          {options.map((o) => (
            <option key={o.value} value={String(o.value)}>
              {o.label}
            </option>
          ))}
          {custom && <option value={String(value)}>{customLabel(kind, value)}</option>}
          <option value={CUSTOM}>…</option>
        </select>
      ) : (
        <input
          autoFocus
          type="number"
          aria-label={label}
          min={0}
          step={kind === 'speed' ? 0.1 : 1}
          className="ui-input w-16"
          value={editing}
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit(e.currentTarget.value);
            else if (e.key === 'Escape') leave();
          }}
          onBlur={(e) => commit(e.currentTarget.value)}
        />
      )}
    </label>
  );
}
