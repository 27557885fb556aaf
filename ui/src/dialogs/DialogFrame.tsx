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
