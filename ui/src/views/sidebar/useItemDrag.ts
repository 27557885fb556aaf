import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from 'react';

interface Drag {
  id: string;
  row: HTMLElement;
  copy: HTMLElement;
  handle: HTMLElement;
  pointerId: number;
  startY: number;
  top: number;
  marked: HTMLElement | null;
}

export interface ItemDragHandlers {
  onPointerDown: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerMove: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerUp: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerCancel: (e: ReactPointerEvent<HTMLElement>) => void;
}

/** The row under the pointer, found with the floating copy out of the way. */
function rowAt(drag: Drag, x: number, y: number): HTMLElement | null {
  drag.copy.style.display = 'none';
  const under = document.elementFromPoint(x, y);
  drag.copy.style.display = '';
  return (under?.closest('[data-item-id]') as HTMLElement | null) ?? null;
}

function mark(drag: Drag, row: HTMLElement | null) {
  const next = row === drag.row ? null : row;
  if (drag.marked === next) return;
  drag.marked?.removeAttribute('data-dragover');
  next?.setAttribute('data-dragover', 'true');
  drag.marked = next;
}

/**
 * Reordering by dragging a row's handle: a floating copy follows the pointer vertically, the row
 * under it is marked, and dropping on another row calls `onDrop` with both ids.
 */
export function useItemDrag(onDrop: (source: string, target: string) => void, disabled: boolean) {
  const drag = useRef<Drag | null>(null);
  const dropRef = useRef(onDrop);
  dropRef.current = onDrop;

  const finish = (target: string | null) => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    d.copy.remove();
    d.row.style.opacity = '';
    mark(d, null);
    if (d.handle.hasPointerCapture?.(d.pointerId)) d.handle.releasePointerCapture(d.pointerId);
    if (target !== null && target !== d.id) dropRef.current(d.id, target);
  };

  // A drag that outlives the list leaves nothing behind.
  useEffect(() => () => finish(null), []);

  const handlers = (id: string): ItemDragHandlers => ({
    onPointerDown(e) {
      if (e.button !== 0 || disabled || drag.current) return;
      const row = e.currentTarget.closest('[data-item-id]') as HTMLElement | null;
      if (!row) return;
      e.preventDefault();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      const rect = row.getBoundingClientRect();
      const copy = row.cloneNode(true) as HTMLElement;
      copy.removeAttribute('data-item-id');
      copy.setAttribute('data-drag-copy', '');
      Object.assign(copy.style, {
        position: 'fixed',
        left: `${rect.left}px`,
        top: `${rect.top}px`,
        width: `${rect.width}px`,
        margin: '0',
        opacity: '0.85',
        pointerEvents: 'none',
        zIndex: '9999',
        background: 'var(--bg-card)',
        borderRadius: '6px',
        boxShadow: '0 6px 18px rgba(0, 0, 0, 0.45)',
        border: '1px solid var(--border-strong)',
      });
      document.body.appendChild(copy);
      row.style.opacity = '0.3';
      drag.current = {
        id,
        row,
        copy,
        handle: e.currentTarget,
        pointerId: e.pointerId,
        startY: e.clientY,
        top: rect.top,
        marked: null,
      };
    },
    onPointerMove(e) {
      const d = drag.current;
      if (!d) return;
      d.copy.style.top = `${d.top + e.clientY - d.startY}px`;
      mark(d, rowAt(d, e.clientX, e.clientY));
    },
    onPointerUp(e) {
      const d = drag.current;
      if (!d) return;
      finish(rowAt(d, e.clientX, e.clientY)?.getAttribute('data-item-id') ?? null);
    },
    onPointerCancel() {
      finish(null);
    },
  });

  return handlers;
}
