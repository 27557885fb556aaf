import { useCallback, useState } from 'react';
import { useTranslation } from '../i18n';
import { useAppStore } from '../stores/appStore';
import { PANE_SIZES, readPaneSize, writePaneSize } from '../theme/prefs';
import { MacroView } from './macro/MacroView';
import { ScriptEditor } from './script/ScriptEditor';
import { RecordIcon } from '../shared/icons';

export interface EditorPaneProps {
  scriptPrintLog?: string[];
  onClearPrintLog: () => void;
}

const NO_LINES: string[] = [];

/** The right-hand content: the recording note, the selected script or macro, or the welcome. */
export function EditorPane({ scriptPrintLog = NO_LINES, onClearPrintLog }: EditorPaneProps) {
  const { t } = useTranslation();
  const isRecording = useAppStore((s) => s.isRecording);
  const selectionType = useAppStore((s) => s.selectionType);
  const selectedScript = useAppStore((s) => s.selectedScript);
  const selectedMacro = useAppStore((s) => s.selectedMacro);
  const macroRunProgress = useAppStore((s) => s.runs.macro.progress);
  const runningMacroId = useAppStore((s) => s.runs.macro.itemId);
  const recordKey = useAppStore((s) => s.settings.record_hotkey);

  // One header height for the macro and the script header, kept between visits.
  const [headerHeight, setHeaderHeight] = useState(() => readPaneSize(PANE_SIZES.headerHeight));
  const onHeaderResize = useCallback(
    (delta: number) => setHeaderHeight((h) => writePaneSize(PANE_SIZES.headerHeight, h + delta)),
    [],
  );

  let content;
  if (selectionType === 'script') {
    content = selectedScript ? (
      <ScriptEditor
        script={selectedScript}
        printLog={scriptPrintLog}
        onClearPrintLog={onClearPrintLog}
        headerHeight={headerHeight}
        onHeaderResize={onHeaderResize}
      />
    ) : (
      <div className="flex h-full items-center justify-center text-fg-3">{t('common.loading')}</div>
    );
  } else if (selectedMacro) {
    content = (
      <MacroView
        key={selectedMacro.id}
        macro={selectedMacro}
        runProgress={runningMacroId === selectedMacro.id ? macroRunProgress : null}
        headerHeight={headerHeight}
        onHeaderResize={onHeaderResize}
      />
    );
  } else {
    content = <WelcomePanel />;
  }

  // A recording covers the script editor without taking it down, so unsaved text outlives it;
  // anything else gives way to the recording.
  const keepsBuffer = selectionType === 'script' && selectedScript !== null;
  return (
    <div className="min-h-0 flex-1 overflow-hidden" data-view="editor-pane">
      {isRecording && (
        <div className="flex h-full flex-col items-center justify-center gap-2" data-view="recording">
          <span className="animate-pulse">
            <RecordIcon size={30} />
          </span>
          <span className="font-semibold">{t('editor.recording')}</span>
          <span className="text-xs text-fg-3">{t('editor.recording_hint', { key: recordKey })}</span>
        </div>
      )}
      {(!isRecording || keepsBuffer) && <div className={isRecording ? 'hidden' : 'h-full'}>{content}</div>}
    </div>
  );
}

function WelcomePanel() {
  const { t } = useTranslation();
  const recordKey = useAppStore((s) => s.settings.record_hotkey);
  const playKey = useAppStore((s) => s.settings.play_hotkey);
  const hint = (title: string, body: string) => (
    <div className="flex flex-col gap-0.5">
      <span className="font-semibold text-fg-1">{title}</span>
      <span className="text-fg-3">{body}</span>
    </div>
  );
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3" data-view="welcome">
      <span className="text-4xl">⚡</span>
      <h1 className="m-0 text-xl font-bold">velistra</h1>
      <span className="text-fg-2">{t('app.tagline')}</span>
      <div className="mt-2 flex w-80 flex-col gap-3 rounded-lg p-4 text-xs bg-card border border-line">
        {hint(
          t('recording.start'),
          [recordKey, '→', t('recording.in_progress'), '→', recordKey, '→', t('common.save')].join(' '),
        )}
        {/* Shown beside either tab: it says where the button is. */}
        {hint(t('script.new'), t('script.welcome_hint'))}
        {hint(t('play.start_label', { key: playKey }), t('editor.no_macro'))}
      </div>
    </div>
  );
}
