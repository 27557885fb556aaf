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

  const line = horizontal && hover ? 'border-[var(--accent)]' : 'border-line';
  return (
    <div
      role="separator"
      aria-orientation={horizontal ? 'vertical' : 'horizontal'}
      data-resizer={direction}
      className={`relative shrink-0 touch-none ${line} ${horizontal ? 'w-1 cursor-col-resize border-l' : 'h-1 cursor-row-resize border-t'}`}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
    >
      <div
        className={`absolute z-10 ${horizontal ? 'inset-y-0 -left-[5px] -right-1' : 'inset-x-0 -bottom-1 -top-[5px]'}`}
      />
    </div>
  );
}
