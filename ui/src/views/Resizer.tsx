import { useRef, useState, type PointerEvent } from 'react';

export interface ResizerProps {
  /** The pointer's movement since the last call: positive to the right or downwards. */
  onResize: (delta: number) => void;
  direction?: 'horizontal' | 'vertical';
}

/** The draggable divider between two panes: 4 pixels, with a wider invisible grab area. */
export function Resizer({ onResize, direction = 'horizontal' }: ResizerProps) {
  const horizontal = direction === 'horizontal';
  // The coordinate last reported, while a press that began here lasts.
  const last = useRef<number | null>(null);
  const [hover, setHover] = useState(false);

  const coordinate = (e: PointerEvent) => (horizontal ? e.clientX : e.clientY);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    last.current = coordinate(e);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (e.buttons === 0 || last.current === null) return;
    const now = coordinate(e);
    const delta = now - last.current;
    last.current = now;
    if (Number.isFinite(delta) && delta !== 0) onResize(delta);
  };
  const end = () => {
    last.current = null;
  };

  const line = `1px solid ${horizontal && hover ? 'var(--accent)' : 'var(--border)'}`;
  return (
    <div
      role="separator"
      aria-orientation={horizontal ? 'vertical' : 'horizontal'}
      data-resizer={direction}
      className="relative shrink-0"
      style={{
        ...(horizontal ? { width: 4, borderLeft: line } : { height: 4, borderTop: line }),
        cursor: horizontal ? 'col-resize' : 'row-resize',
        touchAction: 'none',
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
    >
      <div
        className="absolute z-10"
        style={horizontal ? { top: 0, bottom: 0, left: -5, right: -4 } : { left: 0, right: 0, top: -5, bottom: -4 }}
      />
    </div>
  );
}
