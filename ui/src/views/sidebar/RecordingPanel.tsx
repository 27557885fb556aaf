import { useCallback, useEffect, useRef, useState } from 'react';
import { t as translateNow, useTranslation } from '../../i18n';
import { ReloadAfterSaveError, runningKind, useAppStore } from '../../stores/appStore';
import { errorText } from '../../bridge/bridge';
import { defaultMacroName } from '../../stores/defaultNames';
import { useLanguageStore } from '../../stores/languageStore';
import { confirmDiscardUnsaved } from '../../stores/unsavedGuard';
import { CLOSED_PROMPT, NamePrompt, type PromptState } from './NamePrompt';
import { isNoRecordingHeld, useRecordingNamePrompt } from './recordingPrompt';
import { restoreMacroAfterRecording } from './selection';

export interface RecordingControls {
  prompt: PromptState;
  openPrompt: () => void;
  setText: (text: string) => void;
  /** Start, or stop and ask for the name. */
  toggle: () => Promise<void>;
  save: () => Promise<void>;
  discard: () => Promise<void>;
  pauseOrResume: () => Promise<void>;
}

/**
 * The recording's state in the Sidebar; it outlives the REC panel, which may be switched away.
 * `onNotice` tells that the recording the prompt names was already saved or discarded elsewhere.
 */
export function useRecordingControls(
  onFailure: (text: string) => void,
  onNotice: (text: string) => void = onFailure,
): RecordingControls {
  const [prompt, setPrompt] = useState<PromptState>(CLOSED_PROMPT);
  const promptRef = useRef(prompt);
  promptRef.current = prompt;
  // One save or discard at a time: a second Enter must not store the recording twice.
  const busy = useRef(false);

  useEffect(() => {
    useRecordingNamePrompt.setState({ open: prompt.open });
  }, [prompt.open]);
  useEffect(() => () => useRecordingNamePrompt.setState({ open: false }), []);

  const openPrompt = useCallback(() => setPrompt({ open: true, text: '', error: '' }), []);

  // Nothing is left to save or discard: the prompt closes, says so, and the list and the macro
  // shown before the recording come back (the other save may have added one).
  const notices = useRef({ onNotice });
  notices.current.onNotice = onNotice;
  const closeGone = useCallback(async (notice: string) => {
    setPrompt(CLOSED_PROMPT);
    notices.current.onNotice(notice);
    await useAppStore
      .getState()
      .loadList()
      .catch(() => {});
    await restoreMacroAfterRecording();
  }, []);

  // A discard from elsewhere; our own discard in flight closes the prompt itself.
  useEffect(
    () =>
      useRecordingNamePrompt.subscribe((s, prev) => {
        if (s.dropped === prev.dropped || busy.current || !promptRef.current.open) return;
        void closeGone(translateNow('recording.gone'));
      }),
    [closeGone],
  );
  const setText = useCallback((text: string) => setPrompt((p) => ({ ...p, text, error: '' })), []);

  const toggle = async () => {
    const s = useAppStore.getState();
    try {
      if (s.isRecording) {
        await s.stopRecordingPending();
        openPrompt();
      } else {
        await s.startRecording();
      }
    } catch {
      // The panel stays as it was.
    }
  };

  const once = async (work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await work();
    } finally {
      busy.current = false;
    }
  };

  const save = () =>
    once(async () => {
      const name = promptRef.current.text.trim() || defaultMacroName(useLanguageStore.getState().lang);
      const s = useAppStore.getState();
      if (s.macros.some((m) => m.name === name)) {
        setPrompt((p) => ({ ...p, error: translateNow('common.name_taken') }));
        return;
      }
      // Declining keeps the script being edited selected; the recording is stored all the same.
      const select = confirmDiscardUnsaved();
      try {
        await s.stopRecording(name, select);
        setPrompt(CLOSED_PROMPT);
      } catch (e) {
        if (e instanceof ReloadAfterSaveError) {
          // Stored all the same: a second save would store another, empty recording.
          setPrompt(CLOSED_PROMPT);
          onFailure(errorText(e));
        } else if (isNoRecordingHeld(e)) {
          await closeGone(`✗ ${translateNow('recording.gone')}`);
        } else {
          setPrompt((p) => ({ ...p, error: errorText(e) }));
        }
      }
    });

  const discard = () =>
    once(async () => {
      try {
        await useAppStore.getState().cancelRecording();
      } catch (e) {
        if (isNoRecordingHeld(e)) await closeGone(translateNow('recording.gone'));
        // Still held, as far as this page knows: Save stays possible.
        else setPrompt((p) => ({ ...p, error: errorText(e) }));
        return;
      }
      setPrompt(CLOSED_PROMPT);
      await restoreMacroAfterRecording();
    });

  const pauseOrResume = async () => {
    const s = useAppStore.getState();
    try {
      await (s.isRecordingPaused ? s.resumeRecording() : s.pauseRecording());
    } catch (e) {
      onFailure(errorText(e));
    }
  };

  return { prompt, openPrompt, setText, toggle, save, discard, pauseOrResume };
}

function Key({ name }: { name: string }) {
  return (
    <span className="ml-auto shrink-0 pl-1 text-[10px] font-normal opacity-70" data-hotkey>
      {name}
    </span>
  );
}

/** The REC tab's command panel: the name prompt, the running recording, or the start button. */
export function RecordingPanel({ controls }: { controls: RecordingControls }) {
  const { t } = useTranslation();
  const isRecording = useAppStore((s) => s.isRecording);
  const paused = useAppStore((s) => s.isRecordingPaused);
  const busy = useAppStore((s) => runningKind(s) !== null);
  const recordKey = useAppStore((s) => s.settings.record_hotkey);
  const pauseKey = useAppStore((s) => s.settings.pause_hotkey);
  const { prompt } = controls;

  if (prompt.open) {
    return (
      <NamePrompt
        caption={t('recording.name_hint')}
        placeholder={t('recording.name_placeholder')}
        state={prompt}
        onText={controls.setText}
        submitLabel={t('common.save')}
        submitClass="btn-record"
        onSubmit={() => void controls.save()}
        cancelLabel={t('common.discard')}
        cancelClass="btn-danger"
        onCancel={() => void controls.discard()}
      />
    );
  }

  if (isRecording) {
    return (
      <div className="flex flex-col gap-1.5">
        <div className="flex items-center gap-2 text-xs">
          {paused ? <span className="dot bg-warning" /> : <span className="dot dot-recording" />}
          <span className={paused ? 'text-warning' : 'text-danger'}>
            {t(paused ? 'recording.paused' : 'recording.in_progress')}
          </span>
          <span className="ml-auto text-[10px] text-fg-3">{recordKey}</span>
        </div>
        {/* One above the other: side by side, the longer labels of some languages would be cut. */}
        <div className="flex flex-col gap-1.5">
          <button
            type="button"
            className={`btn w-full min-w-0 gap-1 px-1.5 ${paused ? 'btn-record' : 'btn-warning'}`}
            onClick={() => void controls.pauseOrResume()}
          >
            <span className="truncate">{t(paused ? 'recording.resume' : 'recording.pause')}</span>
            <Key name={pauseKey} />
          </button>
          <button
            type="button"
            className="btn btn-danger w-full min-w-0 gap-1 px-1.5"
            title={t('recording.stop')}
            onClick={() => void controls.toggle()}
          >
            <span className="truncate">{t('recording.stop')}</span>
            <Key name={recordKey} />
          </button>
        </div>
      </div>
    );
  }

  return (
    // The label breaks onto a second line where a language's words do not fit one: never cut.
    <button type="button" className="btn btn-record w-full" disabled={busy} onClick={() => void controls.toggle()}>
      <span className="dot shrink-0 bg-white" />
      <span className="min-w-0 whitespace-normal text-center leading-tight [overflow-wrap:anywhere]">
        {t('recording.start')}
      </span>
      <Key name={recordKey} />
    </button>
  );
}
