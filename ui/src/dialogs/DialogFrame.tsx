import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export interface DialogFrameProps {
  /** Accessible name of the dialog. */
  label: string;
  /** Width of the panel in pixels (it never grows past the window). */
  width: number;
  /** Highest the panel may be, as a CSS length. */
  maxHeight?: string;
  /** Called for a click on the backdrop itself; without it such a click does nothing. */
  onBackdrop?: () => void;
  /** Called for Escape while this dialog is the top one: what its close button does. */
  onEscape?: () => void;
  /** Names the backdrop (data-dialog) for those who look for this dialog. */
  name?: string;
  /** Stacking level of the backdrop, above the ordinary one. */
  zIndex?: number;
  /** Classes added to the panel (padding, scrolling). */
  panelClass?: string;
  children: ReactNode;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** The dialog whose backdrop comes last in the document: the dialog layers are in stacking order. */
function isTopBackdrop(el: HTMLElement | null): boolean {
  const all = document.querySelectorAll('.modal-bg');
  return el !== null && all[all.length - 1] === el;
}

function focusables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
}

/**
 * The dimmed backdrop below the title bar with one panel on it. The panel opens centred and keeps
 * its top where it opened while its content changes height; it holds the keyboard focus while it
 * is the top dialog, and gives it back when it closes.
 */
export function DialogFrame(props: DialogFrameProps) {
  const { label, width, maxHeight, onBackdrop, panelClass, children } = props;
  // A click whose press began inside the panel (a text selection dragged out of a field) ends on
  // the backdrop too; only one that began there closes.
  const pressedOnBackdrop = useRef(false);
  const backdrop = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState<number | null>(null);
  const onEscape = useRef(props.onEscape);
  onEscape.current = props.onEscape;

  // Centred once, at the size it opens with (and again when the window changes size).
  useLayoutEffect(() => {
    const place = () => {
      const bg = backdrop.current;
      const box = panel.current;
      if (!bg || !box) return;
      const pad = parseFloat(getComputedStyle(bg).paddingTop) || 0;
      setTop(Math.max(0, Math.round((bg.clientHeight - 2 * pad - box.offsetHeight) / 2)));
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, []);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const box = panel.current;
    if (box && !box.contains(document.activeElement)) box.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      const bg = backdrop.current;
      const box = panel.current;
      if (!box || !isTopBackdrop(bg) || e.defaultPrevented) return;
      if (e.key === 'Escape' && onEscape.current) {
        e.preventDefault();
        onEscape.current();
        return;
      }
      if (e.key !== 'Tab') return;
      const items = focusables(box);
      const active = document.activeElement as HTMLElement | null;
      const inside = active !== null && box.contains(active) && active !== box;
      if (items.length === 0) {
        e.preventDefault();
        box.focus({ preventScroll: true });
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      if (!inside) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      } else if (e.shiftKey && active === first) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && active === last) {
        e.preventDefault();
        first.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (before && before.isConnected && before !== document.body) before.focus({ preventScroll: true });
    };
  }, []);

  const anchored = top !== null;
  const room = anchored ? `calc(100% - ${top}px)` : '100%';
  return (
    <div
      ref={backdrop}
      className={`modal-bg ${anchored ? 'items-start' : ''}`}
      data-dialog={props.name}
      style={props.zIndex !== undefined ? { zIndex: props.zIndex } : undefined}
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (pressedOnBackdrop.current && e.target === e.currentTarget) onBackdrop?.();
        pressedOnBackdrop.current = false;
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className={`modal-box overflow-hidden outline-none ${panelClass ?? ''}`}
        style={{
          maxWidth: width,
          ...(anchored ? { marginTop: top } : {}),
          // Below its anchored top the panel may take the rest of the backdrop, and scrolls inside.
          maxHeight: maxHeight ? `min(${maxHeight}, ${room})` : room,
        }}
      >
        {children}
      </div>
    </div>
  );
}

export interface DialogHeadProps {
  title: ReactNode;
  onClose: () => void;
  closeLabel: string;
}

/** The panel's head: its title and the "✕" that closes it. */
export function DialogHead({ title, onClose, closeLabel }: DialogHeadProps) {
  return (
    <div className="modal-head">
      <span className="text-sm font-semibold text-fg-1">{title}</span>
      <button type="button" className="icon-btn" onClick={onClose} aria-label={closeLabel} title={closeLabel}>
        ✕
      </button>
    </div>
  );
}

/** A failure or refusal, in red on a faint red ground. */
export function ErrorLine({ text, className = '' }: { text: string | null; className?: string }) {
  if (!text) return null;
  return (
    <div role="alert" className={`rounded-md bg-[rgba(248,113,113,0.1)] px-3 py-2 text-xs text-danger ${className}`}>
      {text}
    </div>
  );
}

export interface DialogTabsProps<T extends string> {
  tabs: readonly { id: T; label: string }[];
  active: T;
  onSelect: (id: T) => void;
  /** Classes of the active tab: the colour of its text and of the line under it. */
  activeClass: string;
  /** The tabs share the width equally instead of sitting side by side. */
  fill?: boolean;
}

/** A row of tab buttons; the active one is bold, in its colour, with a 2-pixel line under it. */
export function DialogTabs<T extends string>({ tabs, active, onSelect, activeClass, fill }: DialogTabsProps<T>) {
  return (
    <div role="tablist" className={`flex shrink-0 border-b border-line ${fill ? '' : 'gap-1 px-3'}`}>
      {tabs.map((tab) => {
        const on = tab.id === active;
        return (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={on}
            className={`cursor-pointer border-b-2 bg-transparent py-2 text-xs ${fill ? 'flex-1' : 'px-3'} ${
              on ? `font-semibold ${activeClass}` : 'border-transparent font-normal text-fg-3'
            }`}
            onClick={() => onSelect(tab.id)}
          >
            {tab.label}
          </button>
        );
      })}
    </div>
  );
}
