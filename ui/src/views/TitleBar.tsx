import { useEffect, useState, type CSSProperties } from 'react';
import { listen } from '../bridge/bridge';
import { closeWindow, isMaximized, minimizeWindow, toggleMaximize } from '../stores/shell';
import { confirmDiscardUnsaved } from '../stores/unsavedGuard';
import { useThemeStore } from '../theme/themeStore';

// Window controls fail silently: the window simply stays as it is.
const quietly = (op: () => Promise<unknown>) => () => {
  op().catch(() => {});
};

/** The main window's own title bar: a drag region with the name, and the three window buttons. */
export function TitleBar() {
  const [maximized, setMaximized] = useState(false);
  const themeId = useThemeStore((s) => s.themeId);

  useEffect(() => {
    let live = true;
    let unlisten: (() => void) | null = null;
    const ask = () => {
      isMaximized()
        .then((value) => {
          if (live) setMaximized(value === true);
        })
        .catch(() => {});
    };
    ask();
    listen('window://resized', ask)
      .then((un) => {
        if (live) unlisten = un;
        else un();
      })
      .catch(() => {});
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  const close = () => {
    if (confirmDiscardUnsaved()) closeWindow().catch(() => {});
  };

  const closeColours = {
    '--tb-hover-bg': themeId === 'light' ? '#e81123' : '#c42b1c',
    '--tb-hover-fg': '#ffffff',
  } as CSSProperties;

  return (
    <header className="titlebar w-full shrink-0 bg-panel border-b border-line" data-view="titlebar" data-drag-region>
      <div className="titlebar-left" data-drag-region>
        <img className="titlebar-icon" src="/icons/32x32.png" alt="" draggable={false} />
        <span className="titlebar-title text-fg-2 tracking-[0.01em]">velistra</span>
      </div>
      <div className="titlebar-controls" data-no-drag onMouseDown={(e) => e.stopPropagation()}>
        <button
          type="button"
          className="titlebar-btn"
          aria-label="Minimize"
          tabIndex={-1}
          onClick={quietly(minimizeWindow)}
        >
          <svg width="10" height="1" viewBox="0 0 10 1" aria-hidden="true">
            <rect width="10" height="1" rx="0.5" fill="currentColor" />
          </svg>
        </button>
        <button
          type="button"
          className="titlebar-btn"
          aria-label={maximized ? 'Restore' : 'Maximize'}
          tabIndex={-1}
          onClick={quietly(toggleMaximize)}
        >
          <svg
            width="10"
            height="10"
            viewBox="0 0 10 10"
            fill="none"
            stroke="currentColor"
            strokeWidth="1"
            aria-hidden="true"
          >
            {maximized ? (
              <>
                <rect x="2.5" y="0.5" width="7" height="7" rx="0.5" />
                <polyline points="0.5,2.5 0.5,9.5 7.5,9.5" />
              </>
            ) : (
              <rect x="0.5" y="0.5" width="9" height="9" rx="0.5" />
            )}
          </svg>
        </button>
        <button
          type="button"
          className="titlebar-btn titlebar-btn-close"
          style={closeColours}
          aria-label="Close"
          tabIndex={-1}
          onClick={close}
        >
          <svg
            width="10"
            height="10"
            viewBox="0 0 10 10"
            stroke="currentColor"
            strokeWidth="1.2"
            strokeLinecap="round"
            aria-hidden="true"
          >
            <line x1="1" y1="1" x2="9" y2="9" />
            <line x1="9" y1="1" x2="1" y2="9" />
          </svg>
        </button>
      </div>
    </header>
  );
}
