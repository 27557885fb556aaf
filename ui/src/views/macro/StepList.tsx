import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from 'react';
import { useTranslation } from '../../i18n';
import type { MacroEvent } from '../../bridge/types';
import { AddStepForm } from './AddStepForm';
import { MouseMoveGroupRow } from './MouseMoveGroupRow';
import { ROW_HEIGHT, StepRow } from './StepRow';
import { dropAction, groupSteps, lineOf, unitAt, type StepUnit } from './steps';

export const ZONE_HEIGHT = 12;
/** Lines drawn beyond the visible part on each side, so that fast scrolling shows no gaps. */
const OVERSCAN = 10;
/** How close to the scrolling area's edge a drag scrolls it, and by how much per move. */
const DRAG_EDGE = 28;
const DRAG_STEP = 18;

export interface StepListProps {
  events: readonly MacroEvent[];
  activeIndex: number;
  groupMouseMoves: boolean;
  onUpdate: (index: number, event: MacroEvent) => void;
  onInsert: (index: number, event: MacroEvent) => void;
  onDelete: (index: number) => void;
  onDeleteRange: (start: number, count: number) => void;
  onMove: (from: number, to: number) => void;
  onMoveGroup: (start: number, count: number, position: number) => void;
  /** The element that scrolls the list; only the lines in its view are drawn. */
  scrollRef?: RefObject<HTMLElement>;
}

interface Drag {
  first: number;
  last: number;
  isGroup: boolean;
  pointerId: number;
}

// The first index whose value is greater than y in an ascending list.
function firstAbove(values: ArrayLike<number>, y: number, from = 0, to = values.length): number {
  let lo = from;
  let hi = to;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid]! > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * The steps of a macro. Each line (a step or a group of mouse moves) comes after an insertion
 * zone, with one more zone at the end; lines have fixed heights, so only the lines in view are
 * drawn, and open forms are measured and kept drawn wherever they are.
 */
export function StepList({
  events,
  activeIndex,
  groupMouseMoves,
  onUpdate,
  onInsert,
  onDelete,
  onDeleteRange,
  onMove,
  onMoveGroup,
  scrollRef,
}: StepListProps) {
  const { t } = useTranslation();
  const listRef = useRef<HTMLDivElement>(null);
  const [formAt, setFormAt] = useState<number | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [dropAt, setDropAt] = useState<number | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(() => new Set());
  const [editing, setEditing] = useState<ReadonlySet<number>>(() => new Set());
  // Heights of the blocks holding a form, by block index, as last measured.
  const [measured, setMeasured] = useState<ReadonlyMap<number, number>>(() => new Map());
  const [view, setView] = useState<{ top: number; height: number }>({ top: 0, height: 1000 });

  const units = useMemo(() => groupSteps(events, groupMouseMoves), [events, groupMouseMoves]);
  const n = events.length;
  const blockCount = units.length + 1;
  const unitOf = useCallback((index: number) => lineOf(units, index), [units]);

  // The form closes whenever the list of events changes; groups stay open by their start.
  useEffect(() => {
    setFormAt(null);
    setExpanded((prev) => {
      if (prev.size === 0) return prev;
      const kept = new Set(
        [...prev].filter((s) => s < n && units.group[lineOf(units, s)] === 1 && units.start[lineOf(units, s)] === s),
      );
      return kept.size === prev.size ? prev : kept;
    });
  }, [units, n]);

  // Blocks that must stay drawn: the one with the add form and those with an open edit form.
  const pinned = useMemo(() => {
    const set = new Set<number>();
    if (formAt !== null) set.add(formAt >= n ? units.length : unitOf(formAt));
    for (const index of editing) if (index < n) set.add(unitOf(index));
    return set;
  }, [formAt, editing, n, units, unitOf]);

  // base[k] is where block k begins with every form closed; base[blockCount] is the height.
  const base = useMemo(() => {
    const out = new Float64Array(blockCount + 1);
    const line = ZONE_HEIGHT + ROW_HEIGHT;
    let y = 0;
    for (let k = 0; k < units.length; k++) {
      y += line;
      if (units.group[k] && expanded.size > 0 && expanded.has(units.start[k]!)) {
        y += (units.end[k]! - units.start[k]! + 1) * ROW_HEIGHT;
      }
      out[k + 1] = y;
    }
    out[blockCount] = y + ZONE_HEIGHT;
    return out;
  }, [blockCount, units, expanded]);

  // The same with the blocks holding an open form at the height they were drawn with.
  const tops = useMemo(() => {
    if (pinned.size === 0) return base;
    const out = Float64Array.from(base);
    for (const k of [...pinned].sort((a, b) => a - b)) {
      const drawn = measured.get(k);
      const delta = drawn === undefined ? 0 : drawn - (base[k + 1]! - base[k]!);
      if (delta !== 0) for (let j = k + 1; j <= blockCount; j++) out[j]! += delta;
    }
    return out;
  }, [base, blockCount, pinned, measured]);

  // Follows the scrolling area: which part of the list is in view. A passive effect, since the
  // scrolling element around this list gets its ref only after the list's layout effects.
  useEffect(() => {
    const scroller = scrollRef?.current;
    const list = listRef.current;
    if (!scroller || !list) return;
    const update = () => {
      const top = scroller.getBoundingClientRect().top - list.getBoundingClientRect().top;
      // Without a layout (no height known) every line is drawn.
      const height = scroller.clientHeight || Infinity;
      setView((v) => (v.top === top && v.height === height ? v : { top, height }));
    };
    update();
    scroller.addEventListener('scroll', update, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    resize?.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', update);
      resize?.disconnect();
    };
  }, [scrollRef, n > 0]);

  // Open forms are measured after every draw, and whenever one changes its own height (a form
  // that shows other fields draws itself alone); a changed height moves the blocks below.
  const measure = useRef<() => void>(() => {});
  measure.current = () => {
    const list = listRef.current;
    if (!list) return;
    let changed = false;
    const next = new Map<number, number>();
    for (const k of pinned) {
      const el = list.querySelector<HTMLElement>(`[data-block="${k}"]`);
      const h = el?.offsetHeight ?? 0;
      if (h > 0) next.set(k, h);
      if ((measured.get(k) ?? 0) !== (next.get(k) ?? 0)) changed = true;
    }
    if (changed || next.size !== measured.size) setMeasured(next);
  };
  useLayoutEffect(() => measure.current());
  const pinnedKey = [...pinned].sort((x, y) => x - y).join(',');
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || pinnedKey === '' || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => measure.current());
    for (const k of pinnedKey.split(',')) {
      const el = list.querySelector<HTMLElement>(`[data-block="${k}"]`);
      if (el) observer.observe(el);
    }
    return () => observer.disconnect();
  }, [pinnedKey]);

  // The running step comes into view, by the least movement.
  useEffect(() => {
    const scroller = scrollRef?.current;
    const list = listRef.current;
    if (activeIndex < 0 || activeIndex >= n || !scroller || !list || scroller.clientHeight === 0) return;
    const k = unitOf(activeIndex);
    const u = unitAt(units, k);
    const inner = u.kind === 'group' && expanded.has(u.start) ? (activeIndex - u.start + 1) * ROW_HEIGHT : 0;
    const listTop = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const rowTop = listTop + tops[k]! + ZONE_HEIGHT + inner;
    const rowBottom = rowTop + ROW_HEIGHT;
    if (rowTop < scroller.scrollTop) scroller.scrollTo({ top: rowTop, behavior: 'smooth' });
    else if (rowBottom > scroller.scrollTop + scroller.clientHeight)
      scroller.scrollTo({ top: rowBottom - scroller.clientHeight, behavior: 'smooth' });
    // Only a change of the active step scrolls, not every redraw.
  }, [activeIndex]);

  const setEditingAt = useCallback((index: number, on: boolean) => {
    setEditing((prev) => {
      if (prev.has(index) === on) return prev;
      const next = new Set(prev);
      if (on) next.add(index);
      else next.delete(index);
      return next;
    });
  }, []);

  // ---- drag ----

  // The drop position for a pointer at y (list coordinates): the start of the first line whose
  // middle lies below the pointer, or the end.
  const dropPositionAt = (y: number) => {
    const middleOf = (k: number) => (tops[k]! + ZONE_HEIGHT + tops[k + 1]!) / 2;
    let lo = 0;
    let hi = units.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (middleOf(mid) > y) hi = mid;
      else lo = mid + 1;
    }
    return lo < units.length ? units.start[lo]! : n;
  };

  const startDrag = (u: StepUnit) => (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    listRef.current?.setPointerCapture?.(e.pointerId);
    setFormAt(null);
    setDrag({ first: u.start, last: u.end, isGroup: u.kind === 'group', pointerId: e.pointerId });
    setDropAt(u.start);
  };

  const onPointerMove = (e: ReactPointerEvent) => {
    if (!drag || !listRef.current) return;
    const scroller = scrollRef?.current;
    if (scroller) {
      const r = scroller.getBoundingClientRect();
      if (e.clientY < r.top + DRAG_EDGE) scroller.scrollTop -= DRAG_STEP;
      else if (e.clientY > r.bottom - DRAG_EDGE) scroller.scrollTop += DRAG_STEP;
    }
    setDropAt(dropPositionAt(e.clientY - listRef.current.getBoundingClientRect().top));
  };

  const endDrag = (drop: boolean) => {
    if (!drag) return;
    listRef.current?.releasePointerCapture?.(drag.pointerId);
    const position = dropAt;
    setDrag(null);
    setDropAt(null);
    if (!drop || position === null) return;
    const action = dropAction(drag.first, drag.last, position, drag.isGroup);
    if (action.kind === 'move') onMove(action.from, action.to);
    else if (action.kind === 'group') onMoveGroup(action.start, action.count, action.position);
  };

  if (n === 0) {
    return (
      <div className="flex flex-col items-center gap-2 py-6 text-xs text-fg-3">
        <span>{t('editor.no_events')}</span>
        {formAt === null ? (
          <button type="button" className="btn btn-ghost" onClick={() => setFormAt(0)}>
            {t('editor.add_step')}
          </button>
        ) : (
          <div className="w-full">
            <AddStepForm
              onConfirm={(event) => {
                setFormAt(null);
                onInsert(0, event);
              }}
              onCancel={() => setFormAt(null)}
            />
          </div>
        )}
      </div>
    );
  }

  // ---- drawing ----

  const viewTop = view.top - OVERSCAN * ROW_HEIGHT;
  const viewBottom = view.top + view.height + OVERSCAN * ROW_HEIGHT;
  const firstBlock = Math.max(0, firstAbove(tops, viewTop, 1, blockCount + 1) - 1);
  const lastBlock = Math.min(blockCount - 1, firstAbove(tops, viewBottom, 0, blockCount) - 1);
  const shown = new Set<number>(pinned);
  for (let k = firstBlock; k <= lastBlock; k++) shown.add(k);

  const zone = (index: number) => {
    if (drag) return <DropIndicator lit={dropAt === index} />;
    if (formAt === index)
      return (
        <AddStepForm
          onConfirm={(event) => {
            setFormAt(null);
            onInsert(index, event);
          }}
          onCancel={() => setFormAt(null)}
        />
      );
    return <InsertionZone onClick={() => setFormAt(index)} />;
  };

  const line = (u: StepUnit) => {
    if (u.kind === 'group') {
      const first = events[u.start] as Extract<MacroEvent, { type: 'mouse_move' }>;
      const last = events[u.end] as Extract<MacroEvent, { type: 'mouse_move' }>;
      return (
        <MouseMoveGroupRow
          count={u.end - u.start + 1}
          startIndex={u.start}
          from={{ x: first.x, y: first.y }}
          to={{ x: last.x, y: last.y }}
          isActive={activeIndex >= u.start && activeIndex <= u.end}
          activeIndex={activeIndex}
          groupEvents={expanded.has(u.start) ? events.slice(u.start, u.end + 1) : []}
          totalEventsCount={n}
          onUpdate={onUpdate}
          onDelete={onDelete}
          onMove={onMove}
          onMoveGroupUp={u.start > 0 ? () => onMove(u.start - 1, u.end) : undefined}
          onMoveGroupDown={u.end < n - 1 ? () => onMove(u.end + 1, u.start) : undefined}
          onDeleteGroup={onDeleteRange}
          onDragStart={startDrag(u)}
          expanded={expanded.has(u.start)}
          onExpandedChange={(on) =>
            setExpanded((prev) => {
              const next = new Set(prev);
              if (on) next.add(u.start);
              else next.delete(u.start);
              return next;
            })
          }
          onEditingChange={setEditingAt}
        />
      );
    }
    const i = u.start;
    return (
      <StepRow
        index={i}
        event={events[i]!}
        isActive={i === activeIndex}
        onUpdate={onUpdate}
        onDelete={onDelete}
        onMoveUp={i >= 1 ? () => onMove(i, i - 1) : undefined}
        onMoveDown={i < n - 1 ? () => onMove(i, i + 1) : undefined}
        onDragStart={startDrag(u)}
        onEditingChange={setEditingAt}
      />
    );
  };

  return (
    <div
      ref={listRef}
      className={`relative ${drag ? 'cursor-grabbing' : ''}`}
      style={{ height: tops[blockCount] }}
      onPointerMove={onPointerMove}
      onPointerUp={() => endDrag(true)}
      onPointerCancel={() => endDrag(false)}
      data-step-list
    >
      {[...shown]
        .sort((a, b) => a - b)
        .map((k) => {
          const u = k < units.length ? unitAt(units, k) : undefined;
          return (
            <div
              key={u ? `${u.kind}:${u.start}` : 'end'}
              className="absolute left-0 right-0"
              style={{ top: tops[k] }}
              data-block={k}
            >
              {zone(u ? u.start : n)}
              {u && (
                <div data-row-start={u.start} data-row-end={u.end}>
                  {line(u)}
                </div>
              )}
            </div>
          );
        })}
    </div>
  );
}

function InsertionZone({ onClick }: { onClick: () => void }) {
  return (
    <div
      className="group relative flex cursor-pointer items-center"
      style={{ height: ZONE_HEIGHT }}
      onClick={onClick}
      data-insert-zone
    >
      <div className="invisible absolute left-2 right-2 h-px group-hover:visible bg-blue-500" />
      <span className="invisible relative mx-auto rounded px-1 text-[10px] leading-none group-hover:visible bg-app text-blue-500">
        ＋
      </span>
    </div>
  );
}

function DropIndicator({ lit }: { lit: boolean }) {
  return (
    <div className="flex items-center" style={{ height: ZONE_HEIGHT }} data-drop-indicator={lit || undefined}>
      <div
        className={`mx-2 h-[2px] flex-1 rounded ${lit ? 'bg-[var(--accent)] shadow-[0_0_6px_var(--accent)]' : 'bg-transparent'}`}
      />
    </div>
  );
}
