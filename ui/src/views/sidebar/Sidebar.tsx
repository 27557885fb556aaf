import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { HelpDialog } from '../../dialogs/HelpDialog';
import { OnboardingDialog } from '../../dialogs/OnboardingDialog';
import { PlatformSetupDialog } from '../../dialogs/PlatformSetupDialog';
import { SchedulerDialog } from '../../dialogs/SchedulerDialog';
import { SettingsDialog } from '../../dialogs/SettingsDialog';
import { TemplateImagesDialog } from '../../dialogs/TemplateImagesDialog';
import { UpdateDialog } from '../../dialogs/UpdateDialog';
import { t as translateNow, useTranslation } from '../../i18n';
import { useAppStore } from '../../stores/appStore';
import { errorText, updatesOffered } from '../../bridge/bridge';
import { exportData, importData, openMiniPlayer } from '../../shared/directCommands';
import { checkForUpdate } from '../../stores/shell';
import { confirmDiscardUnsaved } from '../../stores/unsavedGuard';
import { PREF_KEYS, readPref, writePref } from '../../theme/prefs';
import { GearIcon, HelpIcon } from '../../shared/icons';
import { usePerListState, useSharedListState } from './listState';
import { MoreMenu, type MenuDialog } from './MoreMenu';
import { NewScriptPanel, useNewScriptControls } from './NewScriptPanel';
import { RecordingPanel, useRecordingControls } from './RecordingPanel';
import { reloadSelectionAfterReplace } from './selection';
import { SidebarItemList } from './SidebarItemList';

/** How long after the Sidebar is first shown it asks whether an update is offered. */
export const UPDATE_CHECK_DELAY_MS = 5000;
const STATUS_MS = 3000;

/** The dialogs the Sidebar hosts, lowest first; a later one lies above an earlier one. */
const DIALOG_ORDER = ['settings', 'scheduler', 'images', 'help', 'onboarding', 'platform', 'update'] as const;
type DialogName = (typeof DIALOG_ORDER)[number];
type DialogFlags = Record<DialogName, boolean>;

const platformSetupPending = () => readPref(PREF_KEYS.platformSetup) === null;

function firstRunDialogs(): DialogFlags {
  const onboarding = readPref(PREF_KEYS.onboarding) === null;
  return {
    settings: false,
    scheduler: false,
    images: false,
    help: readPref(PREF_KEYS.helpSeen) === null,
    onboarding,
    platform: !onboarding && platformSetupPending(),
    update: false,
  };
}

/** A one-line message that stays three seconds; a new one replaces it and starts again. */
function useStatusLine(): [string | null, (text: string) => void] {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(timer.current);
    };
  }, []);
  const show = useCallback((message: string) => {
    if (!alive.current) return;
    clearTimeout(timer.current);
    setText(message);
    timer.current = setTimeout(() => setText(null), STATUS_MS);
  }, []);
  return [text, show];
}

/** The left column: header buttons, status line, the REC and SCR tabs with their panels and lists. */
export function Sidebar() {
  const { t } = useTranslation();
  const [tab, setTab] = useState<'rec' | 'scr'>('rec');
  const [status, showStatus] = useStatusLine();
  const showFailure = useCallback((text: string) => showStatus(`✗ ${text}`), [showStatus]);
  const recording = useRecordingControls(showFailure, showStatus);
  const newScript = useNewScriptControls();
  const macroList = usePerListState();
  const scriptList = usePerListState();
  const shared = useSharedListState();
  const [dialogs, setDialogs] = useState<DialogFlags>(firstRunDialogs);
  const isRecording = useAppStore((s) => s.isRecording);
  const selectionType = useAppStore((s) => s.selectionType);
  const pendingSave = useAppStore((s) => s.pendingRecordingSave);

  const openDialog = useCallback((name: DialogName) => setDialogs((d) => ({ ...d, [name]: true })), []);
  const closeDialog = (name: DialogName) => setDialogs((d) => ({ ...d, [name]: false }));

  const { openPrompt } = recording;
  useEffect(() => {
    if (!pendingSave) return;
    setTab('rec');
    openPrompt();
    useAppStore.setState({ pendingRecordingSave: false });
  }, [pendingSave, openPrompt]);

  useEffect(() => {
    if (isRecording) setTab('rec');
  }, [isRecording]);

  useEffect(() => {
    if (selectionType === 'macro') setTab('rec');
    else if (selectionType === 'script') setTab('scr');
  }, [selectionType]);

  // Failures of the check stay silent; the timer goes with the Sidebar.
  useEffect(() => {
    if (!updatesOffered()) return;
    let alive = true;
    const timer = setTimeout(() => {
      checkForUpdate().then(
        (offer) => {
          if (alive && offer) openDialog('update');
        },
        () => {},
      );
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [openDialog]);

  const exportBackup = async () => {
    try {
      const result = await exportData();
      if (result) {
        showStatus(`✓ ${translateNow('data.export_done', { m: result.macro_count, s: result.script_count })}`);
      }
    } catch (e) {
      showStatus(`✗ ${translateNow('data.export_fail', { e: errorText(e) })}`);
    }
  };

  const importBackup = async (mode: 'merge' | 'replace') => {
    const s = useAppStore.getState();
    if (mode === 'replace') {
      const question = translateNow('data.import_replace_confirm', { m: s.macros.length, s: s.scripts.length });
      if (!window.confirm(question) || !confirmDiscardUnsaved()) return;
    }
    let result;
    try {
      result = await importData(mode);
    } catch (e) {
      showStatus(`✗ ${translateNow('data.import_fail', { e: errorText(e) })}`);
      return;
    }
    if (!result) return;
    await Promise.allSettled([s.loadList(), s.loadScriptList()]);
    if (mode === 'replace') await reloadSelectionAfterReplace();
    const counts = { m: result.macro_count, s: result.script_count };
    showStatus(
      `✓ ${
        result.skipped > 0
          ? translateNow('data.import_done_skipped', { ...counts, k: result.skipped })
          : translateNow('data.import_done', counts)
      }`,
    );
  };

  const dialogElements: Record<DialogName, ReactNode> = {
    settings: <SettingsDialog onClose={() => closeDialog('settings')} />,
    scheduler: <SchedulerDialog onClose={() => closeDialog('scheduler')} />,
    images: <TemplateImagesDialog onClose={() => closeDialog('images')} />,
    help: (
      <HelpDialog
        onClose={() => {
          writePref(PREF_KEYS.helpSeen, '1');
          closeDialog('help');
        }}
      />
    ),
    onboarding: (
      <OnboardingDialog
        onClose={() => setDialogs((d) => ({ ...d, onboarding: false, platform: d.platform || platformSetupPending() }))}
      />
    ),
    platform: <PlatformSetupDialog onClose={() => closeDialog('platform')} />,
    update: <UpdateDialog onClose={() => closeDialog('update')} />,
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-view="sidebar">
      <div className="flex h-10 shrink-0 items-center justify-end gap-0.5 px-2">
        <button
          type="button"
          className="icon-btn"
          title={t('sidebar.hotkey_title')}
          aria-label={t('sidebar.hotkey_title')}
          onClick={() => openDialog('settings')}
        >
          <GearIcon />
        </button>
        <button
          type="button"
          className="icon-btn"
          title={t('sidebar.help_title')}
          aria-label={t('sidebar.help_title')}
          onClick={() => openDialog('help')}
        >
          <HelpIcon />
        </button>
        <MoreMenu
          onOpen={(name: MenuDialog) => openDialog(name)}
          onMiniPlayer={() => void openMiniPlayer().catch(() => {})}
          onExport={() => void exportBackup()}
          onImport={(mode) => void importBackup(mode)}
        />
      </div>

      <div className="relative shrink-0">
        {/* Over the tabs, not between them and the header: nothing below moves while it shows, and
            clicks go through it. Wrapped, not cut: a notice must be read whole in the narrowest sidebar. */}
        {status !== null && (
          <div
            className={`pointer-events-none absolute inset-x-2 top-0 z-10 break-words rounded border border-line-strong bg-card px-2 py-1 text-[11px] leading-tight shadow-lg ${status.startsWith('✗') ? 'text-danger' : 'text-success'}`}
            role="status"
          >
            {status}
          </div>
        )}
        <div className="flex border-b border-line" role="tablist">
          <Tab
            active={tab === 'rec'}
            pulsing={isRecording}
            label="REC"
            sub={t('sidebar.tab_rec_sub')}
            onClick={() => setTab('rec')}
          />
          <Tab active={tab === 'scr'} label="SCR" sub={t('sidebar.tab_scr_sub')} onClick={() => setTab('scr')} />
        </div>
      </div>

      <div className="shrink-0 p-2.5">
        {tab === 'rec' ? <RecordingPanel controls={recording} /> : <NewScriptPanel controls={newScript} />}
      </div>

      {tab === 'rec' ? (
        <SidebarItemList key="macro" kind="macro" list={macroList} shared={shared} onFailure={showFailure} />
      ) : (
        <SidebarItemList key="script" kind="script" list={scriptList} shared={shared} onFailure={showFailure} />
      )}

      {createPortal(
        DIALOG_ORDER.filter((name) => dialogs[name]).map((name) => (
          // Each dialog in a layer of its own, so the order holds whatever stacking level it uses.
          <div
            key={name}
            data-dialog-layer={name}
            className="relative"
            style={{ zIndex: 50 + DIALOG_ORDER.indexOf(name) }}
          >
            {dialogElements[name]}
          </div>
        )),
        document.body,
      )}
    </div>
  );
}

function Tab(props: { active: boolean; pulsing?: boolean; label: string; sub: string; onClick: () => void }) {
  const { active, pulsing } = props;
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={`relative flex min-w-0 flex-1 items-center justify-center gap-1.5 whitespace-nowrap px-1 py-2 text-xs font-semibold ${active ? 'text-[var(--accent-text)]' : 'text-fg-3'}`}
      onClick={props.onClick}
    >
      <span className={`dot ${pulsing ? 'dot-recording' : active ? 'bg-[var(--accent)]' : 'bg-fg-3'}`} />
      {props.label}
      <span className="min-w-0 truncate text-[10px] font-normal opacity-60">{props.sub}</span>
      {active && <span className="absolute inset-x-0 bottom-0 h-0.5 bg-accent" />}
    </button>
  );
}
