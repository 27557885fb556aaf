import { useEffect, useLayoutEffect, useRef, useState } from 'react';

// The page draws its own tooltips for every element with a `title`: the web view's own ones stay
// up while the page changes under a still pointer (a dialog opening over the button, a form
// replacing it) and are cut off at the window's edge. While the pointer is on an element, its title
// is kept in `data-tip`, so the web view has none to show; it comes back when the pointer moves to
// another element. Leaving the page does not bring it back: a drop-down's choices are a window of
// their own, and the web view would show the title over them.

export const TOOLTIP_DELAY_MS = 500;
// How often a shown or pending tooltip checks that its element is still under the pointer.
const WATCH_MS = 150;
const GAP = 6;
const MARGIN = 4;

export type TipPlace = 'below' | 'left';

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a tooltip of `tip`'s size goes beside `anchor`, inside a view of `width` × `height`:
 * below it (above when there is no room below), or to its left (`data-tip-place="left"`, for
 * controls with others just below them), always within the view's margins.
 */
export function placeTooltip(
  anchor: Box,
  tip: { width: number; height: number },
  place: TipPlace,
  view: { width: number; height: number },
): { left: number; top: number } {
  const clamp = (v: number, size: number, room: number) => Math.max(MARGIN, Math.min(v, room - size - MARGIN));
  if (place === 'left' && anchor.left - GAP - tip.width >= MARGIN) {
    return {
      left: anchor.left - GAP - tip.width,
      top: clamp(anchor.top + (anchor.height - tip.height) / 2, tip.height, view.height),
    };
  }
  const below = anchor.top + anchor.height + GAP;
  const top = below + tip.height + MARGIN <= view.height ? below : anchor.top - GAP - tip.height;
  return {
    left: clamp(anchor.left + (anchor.width - tip.width) / 2, tip.width, view.width),
    top: clamp(top, tip.height, view.height),
  };
}

export interface ShownTip {
  text: string;
  anchor: Box;
  place: TipPlace;
}

/**
 * Follows the pointer over the document and calls `show` with the tooltip to draw, or null. A tip
 * shows after the pointer rested `delay` ms on its element; it goes when the pointer leaves, a
 * button or key is pressed, the page scrolls, the window loses the focus, or the element is gone
 * from under the pointer. Gives the function that stops it.
 */
export function trackTooltips(show: (tip: ShownTip | null) => void, delay = TOOLTIP_DELAY_MS): () => void {
  let anchor: HTMLElement | null = null;
  let shown = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let watch: ReturnType<typeof setInterval> | undefined;
  let pointer = { x: 0, y: 0 };
  // The pointer or the focus left the page (another window, a drop-down's choices) while on `anchor`.
  let away = false;

  const textOf = (el: HTMLElement) => el.getAttribute('title') ?? el.dataset.tip ?? '';
  // The title while the pointer is on it; a title the page set meanwhile is the newer text.
  const stash = (el: HTMLElement) => {
    const text = el.getAttribute('title');
    if (text === null) return;
    el.dataset.tip = text;
    el.removeAttribute('title');
  };

  /** No tooltip drawn; the element keeps its title hidden while the pointer is on it. */
  const dismiss = () => {
    clearTimeout(timer);
    timer = undefined;
    if (shown) show(null);
    shown = false;
  };
  /** The pointer has left: the element gets its title back. */
  const release = () => {
    dismiss();
    clearInterval(watch);
    watch = undefined;
    if (!anchor) return;
    const text = anchor.dataset.tip;
    delete anchor.dataset.tip;
    if (text !== undefined && !anchor.hasAttribute('title')) anchor.setAttribute('title', text);
    anchor = null;
  };

  /** Out of the page or its focus (a drop-down's open choices take both): no tip, the title kept. */
  const goAway = () => {
    dismiss();
    away = true;
  };

  const underPointer = (el: HTMLElement) => {
    if (!el.isConnected) return false;
    if (typeof document.elementFromPoint !== 'function') return true;
    const at = document.elementFromPoint(pointer.x, pointer.y);
    return at !== null && el.contains(at);
  };

  const engage = (el: HTMLElement) => {
    anchor = el;
    stash(el);
    timer = setTimeout(() => {
      timer = undefined;
      if (anchor !== el) return;
      stash(el);
      const r = el.getBoundingClientRect();
      shown = true;
      show({
        text: el.dataset.tip ?? '',
        anchor: { left: r.left, top: r.top, width: r.width, height: r.height },
        place: el.dataset.tipPlace === 'left' ? 'left' : 'below',
      });
    }, delay);
    watch = setInterval(() => {
      if (anchor && !underPointer(anchor)) release();
    }, WATCH_MS);
  };

  const onOver = (e: PointerEvent) => {
    pointer = { x: e.clientX, y: e.clientY };
    const target = e.target instanceof Element ? e.target : null;
    const el = target?.closest<HTMLElement>('[title], [data-tip]') ?? null;
    const back = away;
    away = false;
    if (el === anchor && !back) return;
    release();
    if (el && textOf(el) !== '') engage(el);
  };
  const onMove = (e: PointerEvent) => {
    pointer = { x: e.clientX, y: e.clientY };
  };
  const onOut = (e: PointerEvent) => {
    if (e.relatedTarget === null) goAway();
  };

  const listeners: [EventTarget, string, EventListener][] = [
    [document, 'pointerover', onOver as EventListener],
    [document, 'pointermove', onMove as EventListener],
    [document, 'pointerout', onOut as EventListener],
    [document, 'pointerdown', dismiss],
    [document, 'keydown', dismiss],
    [document, 'wheel', dismiss],
    [document, 'scroll', dismiss],
    [window, 'blur', goAway],
  ];
  for (const [target, name, fn] of listeners) target.addEventListener(name, fn, { capture: true, passive: true });
  return () => {
    for (const [target, name, fn] of listeners) target.removeEventListener(name, fn, { capture: true });
    release();
  };
}

/** The page's one tooltip, drawn above everything. */
export function TooltipLayer() {
  const [tip, setTip] = useState<ShownTip | null>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => trackTooltips(setTip), []);
  // Measured once drawn (hidden), then placed.
  useLayoutEffect(() => {
    const el = box.current;
    if (!tip || !el) return setAt(null);
    const size = el.getBoundingClientRect();
    setAt(placeTooltip(tip.anchor, size, tip.place, { width: window.innerWidth, height: window.innerHeight }));
  }, [tip]);

  if (!tip) return null;
  return (
    <div
      ref={box}
      role="tooltip"
      className="pointer-events-none fixed z-[1000] max-w-[320px] whitespace-pre-line break-words rounded border border-line-strong bg-card px-2 py-1 text-[11px] leading-snug text-fg-1 shadow-lg"
      style={at ? { left: at.left, top: at.top } : { left: 0, top: 0, visibility: 'hidden' }}
    >
      {tip.text}
    </div>
  );
}
