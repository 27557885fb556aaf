import { useLayoutEffect, useState, type RefObject } from 'react';

const GAP = 2;
const MARGIN = 4;

/**
 * Where a fixed menu goes: under its button and right-aligned with it, above the button when
 * there is no room below, and moved sideways so that it stays inside the window.
 */
export function placeMenu(anchor: DOMRect, width: number, height: number, view: { width: number; height: number }) {
  const below = anchor.bottom + GAP;
  const above = anchor.top - GAP - height;
  const top = below + height > view.height && above >= 0 ? above : below;
  const left = Math.max(MARGIN, Math.min(anchor.right - width, view.width - width - MARGIN));
  return { top, left };
}

/** The menu's place once it is laid out; off screen until then. `key` re-places it when it changes. */
export function useMenuPlace(anchor: HTMLElement | null, menu: RefObject<HTMLElement>, key: unknown) {
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  useLayoutEffect(() => {
    if (!anchor || !menu.current) return;
    const { offsetWidth, offsetHeight } = menu.current;
    setPlace(
      placeMenu(anchor.getBoundingClientRect(), offsetWidth, offsetHeight, {
        width: window.innerWidth,
        height: window.innerHeight,
      }),
    );
  }, [anchor, menu, key]);
  return { top: place?.top ?? -9999, left: place?.left ?? -9999 };
}
