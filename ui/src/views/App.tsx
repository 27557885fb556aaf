import { useCallback, useEffect, useRef, useState } from 'react';
import { inBrowserShell } from '../bridge/bridge';
import { useTranslation } from '../i18n';
import { RUN_KINDS, useAppStore, withRun } from '../stores/appStore';
import { onSync, postSync } from '../stores/windowSync';
import { PANE_SIZES, readPaneSize, writePaneSize } from '../theme/prefs';
import { useThemeStore } from '../theme/themeStore';
import { handleKeyDown, subscribeAppEvents } from './appEvents';
import { ControlBar } from './ControlBar';
import { EditorPane } from './EditorPane';
import { HistoryView } from './HistoryView';
import { MiniPlayerView } from './MiniPlayerView';
import { usePrintLog } from './printLog';
import { Resizer } from './Resizer';
import { Sidebar } from './sidebar/Sidebar';
import { TitleBar } from './TitleBar';
import { TooltipLayer } from '../shared/Tooltips';
import { ScheduleNotice } from '../dialogs/scheduler/ScheduleNotice';

export interface AppProps {
  isMiniPlayer: boolean;
}

/** The root view: the mini player in the "mini_player" window, the main layout everywhere else. */
export function App({ isMiniPlayer }: AppProps) {
  useEffect(() => {
    useThemeStore.getState().applyTheme();
  }, []);
  return (
    <>
      {isMiniPlayer ? <MiniPlayerView /> : <MainWindow />}
      <TooltipLayer />
    </>
  );
}

function startUpLoads(): void {
  const s = useAppStore.getState();
  // A failed load leaves its list empty (or the settings at their defaults), without a message.
  // A run going on already (a schedule's, an agent's) shows as well.
  for (const load of [s.loadList, s.loadScriptList, s.loadSettings, s.loadSchedules, s.followCurrentRuns]) {
    load().catch(() => {});
  }
}

/** Keeps the mini player's pause display and this window's store in step, both ways. */
function syncWithMiniPlayer(): () => void {
  const unsubscribeStore = useAppStore.subscribe((s, prev) => {
    for (const kind of RUN_KINDS) {
      const { paused } = s.runs[kind];
      if (paused !== prev.runs[kind].paused) postSync({ type: 'paused', kind, paused });
    }
  });
  const unsubscribeSync = onSync((m) => {
    // A pause of a run this window does not know of would outlive it here.
    const { runs } = useAppStore.getState();
    if (runs[m.kind].running) useAppStore.setState({ runs: withRun(runs, m.kind, { paused: m.paused }) });
  });
  return () => {
    unsubscribeStore();
    unsubscribeSync();
  };
}

function MainWindow() {
  const [portError, setPortError] = useState<string | null>(null);
  const [showHistory, setShowHistory] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(() => readPaneSize(PANE_SIZES.sidebarWidth));
  const widthRef = useRef(sidebarWidth);
  const selectedId = useAppStore((s) => s.selectedId);
  const selectedScriptId = useAppStore((s) => s.selectedScriptId);

  useEffect(() => {
    window.addEventListener('keydown', handleKeyDown, true);
    startUpLoads();
    const unlisten = subscribeAppEvents({
      appendPrint: (line) => usePrintLog.getState().append(line),
      setPortError,
    });
    const unsync = syncWithMiniPlayer();
    return () => {
      window.removeEventListener('keydown', handleKeyDown, true);
      unlisten();
      unsync();
    };
  }, []);

  // A new selection brings its editor back.
  useEffect(() => setShowHistory(false), [selectedId, selectedScriptId]);

  const resizeSidebar = useCallback((delta: number) => {
    widthRef.current = writePaneSize(PANE_SIZES.sidebarWidth, widthRef.current + delta);
    setSidebarWidth(widthRef.current);
  }, []);
  const toggleHistory = useCallback(() => setShowHistory((v) => !v), []);

  return (
    <div className="flex h-screen flex-col overflow-hidden bg-app text-fg-1" data-view="main">
      {/* A browser's app window has the system's frame and title: no second bar under it. */}
      {!inBrowserShell() && <TitleBar />}
      {portError !== null && <PortErrorBanner message={portError} onDismiss={() => setPortError(null)} />}
      <ScheduleNotice />
      <div className="flex min-h-0 flex-1">
        <div
          className="flex min-h-0 shrink-0 flex-col border-r border-line bg-panel"
          style={{ width: sidebarWidth }}
          data-pane="sidebar"
        >
          <Sidebar />
        </div>
        <Resizer onResize={resizeSidebar} />
        <div className="flex min-h-0 min-w-0 flex-1 flex-col bg-app">
          <ControlBar showHistory={showHistory} onToggleHistory={toggleHistory} />
          {showHistory ? <HistoryView /> : <EditorWithPrintLog />}
        </div>
      </div>
    </div>
  );
}

// Reads the print log itself, so that printed lines re-render only the editor side.
function EditorWithPrintLog() {
  const lines = usePrintLog((s) => s.lines);
  const clear = usePrintLog((s) => s.clear);
  return <EditorPane scriptPrintLog={lines} onClearPrintLog={clear} />;
}

function PortErrorBanner({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <div
      role="alert"
      className="flex shrink-0 items-center gap-2 border-b border-[rgba(251,191,36,0.25)] bg-[rgba(251,191,36,0.12)] px-3 py-1.5 text-xs text-warning"
      data-banner="port-error"
    >
      <span className="min-w-0 flex-1 truncate">⚠ {message}</span>
      <button
        type="button"
        className="shrink-0 opacity-70 hover:opacity-100 bg-transparent border-0 text-inherit cursor-pointer"
        aria-label={t('common.close')}
        onClick={onDismiss}
      >
        ✕
      </button>
    </div>
  );
}
