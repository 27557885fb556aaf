import { useRef, type CSSProperties, type ReactNode } from 'react';

export interface DialogFrameProps {
  /** Accessible name of the dialog. */
  label: string;
  /** Width of the panel in pixels (it never grows past the window). */
  width: number;
  /** Highest the panel may be, as a CSS length. */
  maxHeight?: string;
  /** Called for a click on the backdrop itself; without it such a click does nothing. */
  onBackdrop?: () => void;
  panelStyle?: CSSProperties;
  children: ReactNode;
}

/** The dimmed full-window backdrop with one panel in its middle. */
export function DialogFrame({ label, width, maxHeight, onBackdrop, panelStyle, children }: DialogFrameProps) {
  // A click whose press began inside the panel (a text selection dragged out of a field) ends on
  // the backdrop too; only one that began there closes.
  const pressedOnBackdrop = useRef(false);
  return (
    <div
      className="modal-bg"
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (pressedOnBackdrop.current && e.target === e.currentTarget) onBackdrop?.();
        pressedOnBackdrop.current = false;
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="modal-box overflow-hidden"
        style={{ maxWidth: width, ...(maxHeight ? { maxHeight } : {}), ...panelStyle }}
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
      <span className="text-sm font-semibold" style={{ color: 'var(--text-1)' }}>
        {title}
      </span>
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
    <div
      role="alert"
      className={`rounded-md px-3 py-2 text-xs ${className}`}
      style={{ color: 'var(--danger)', background: 'rgba(248,113,113,0.1)' }}
    >
      {text}
    </div>
  );
}

export interface DialogTabsProps<T extends string> {
  tabs: readonly { id: T; label: string }[];
  active: T;
  onSelect: (id: T) => void;
  /** Colour of the line under the active tab. */
  lineColour: string;
  activeColour: string;
  /** The tabs share the width equally instead of sitting side by side. */
  fill?: boolean;
}

/** A row of tab buttons; the active one is bold, in its colour, with a 2-pixel line under it. */
export function DialogTabs<T extends string>({ tabs, active, onSelect, lineColour, activeColour, fill }: DialogTabsProps<T>) {
  return (
    <div role="tablist" className={`flex shrink-0 ${fill ? '' : 'gap-1 px-3'}`} style={{ borderBottom: '1px solid var(--border)' }}>
      {tabs.map((tab) => {
        const on = tab.id === active;
        return (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={on}
            className={`py-2 text-xs ${fill ? 'flex-1' : 'px-3'}`}
            style={{
              background: 'transparent',
              border: 'none',
              borderBottom: `2px solid ${on ? lineColour : 'transparent'}`,
              color: on ? activeColour : 'var(--text-3)',
              fontWeight: on ? 600 : 400,
              cursor: 'pointer',
            }}
            onClick={() => onSelect(tab.id)}
          >
            {tab.label}
          </button>
        );
      })}
    </div>
  );
}
