import { useEffect, useRef, useState, type ReactNode } from 'react';
import { translate, useTranslation } from '../i18n';
import { useShallow } from 'zustand/react/shallow';
import { RUN_KINDS, runningKind, selectedIdOf, useAppStore, type AppStore, type RunKind } from '../stores/appStore';
import { errorText } from '../bridge/bridge';
import type { PlaybackProgress, ScriptProgress } from '../bridge/types';
import { confirmDiscardUnsaved } from '../stores/unsavedGuard';
import { LabelledSelect, type SelectOption } from './LabelledSelect';
import { ProgressDisplay } from './ProgressDisplay';
import { ClockIcon } from '../shared/icons';
import { StableLabel } from '../shared/StableLabel';

export interface ControlBarProps {
  showHistory: boolean;
  onToggleHistory: () => void;
}

export const DONE_NOTE_MS = 3000;

export const SPEED_OPTIONS: SelectOption[] = [
  { value: 0.25, label: '×0.25' },
  { value: 0.5, label: '×0.5' },
  { value: 1, label: '×1.0' },
  { value: 2, label: '×2.0' },
  { value: 4, label: '×4.0' },
];

export function repeatOptions(lang: string): SelectOption[] {
  const label = (n: number) => translate(lang, 'play.loop_times', { n });
  return [...[1, 3, 5, 10].map((n) => ({ value: n, label: label(n) })), { value: 0, label: '∞' }];
}

/**
 * The "✓ Done" note: shown for three seconds after a script run that ended well, as the execution
 * log judges it (finished, not stopped, no "[ERROR] " line).
 */
function useDoneNote() {
  const [done, setDone] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();

  useEffect(() => {
    const unsubscribe = useAppStore.subscribe((now, prev) => {
      const { ended } = now.runs.script;
      if (ended === null || ended === prev.runs.script.ended) return;
      clearTimeout(timer.current);
      setDone(ended.status === 'ok');
      if (ended.status === 'ok') timer.current = setTimeout(() => setDone(false), DONE_NOTE_MS);
    });
    return () => {
      unsubscribe();
      clearTimeout(timer.current);
    };
  }, []);

  return done;
}

interface Choice {
  speed: number;
  loop: number;
}

const CHOICES: Record<RunKind, Choice> = { macro: { speed: 1, loop: 1 }, script: { speed: 1, loop: 1 } };

const RUN_LOOK: Record<RunKind, { resumeClass: string; dot: string; textClass: string }> = {
  macro: { resumeClass: 'btn-play', dot: 'dot-playing', textClass: 'text-success' },
  script: { resumeClass: 'btn-execute', dot: 'dot-scripting', textClass: 'text-accent-soft' },
};

const stepOf = (p: PlaybackProgress | ScriptProgress) => ('step_index' in p ? p.step_index : p.step);

const Separator = () => <div className="mx-1 h-5 w-px shrink-0 bg-line-strong" />;

/** The name of a run's item as the lists have it; null when it is not known. */
function useItemName(kind: RunKind, id: string | null): string | null {
  return useAppStore((a) => {
    if (id === null) return null;
    const listed: readonly { id: string; name: string }[] = kind === 'macro' ? a.macros : a.scripts;
    return listed.find((m) => m.id === id)?.name ?? null;
  });
}

/** Names the item a run's state belongs to. */
function RunItemName({ name }: { name: string | null }) {
  if (name === null) return null;
  return (
    <span className="min-w-0 max-w-[180px] shrink truncate text-xs font-semibold text-fg-1" title={name} data-run-item>
      {name}
    </span>
  );
}

interface RunningControlsProps {
  paused: boolean;
  resumeClass: string;
  onResume: () => void;
  onPause: () => void;
  onStop: () => void;
  progress: { current: number; total: number } | null;
  dot: string;
  /** The class that colours the state's text. */
  textClass: string;
  /** Shown after the state: the failure of a pause or resume. */
  children?: ReactNode;
  /** The labels that take turns in the first button's place, start included. */
  turns: readonly string[];
  /** The name of the item that runs, when known. */
  itemName: string | null;
}

/** Pause or resume, stop, and the run's state: paused, its progress, or that it runs. */
function RunningControls(p: RunningControlsProps) {
  const { t } = useTranslation();
  const playKey = useAppStore((a) => a.settings.play_hotkey);
  const pauseKey = useAppStore((a) => a.settings.pause_hotkey);
  return (
    <>
      {p.paused ? (
        <button type="button" className={`btn ${p.resumeClass}`} onClick={p.onResume}>
          <StableLabel text={t('play.resume', { key: pauseKey })} turns={p.turns} />
        </button>
      ) : (
        <button type="button" className="btn btn-warning" onClick={p.onPause}>
          <StableLabel text={t('play.pause', { key: pauseKey })} turns={p.turns} />
        </button>
      )}
      <button type="button" className="btn btn-ghost" onClick={p.onStop}>
        {t('play.stop', { key: playKey })}
      </button>
      <Separator />
      <RunItemName name={p.itemName} />
      {!p.paused && p.progress ? (
        <ProgressDisplay current={p.progress.current} total={p.progress.total} />
      ) : (
        <div className="flex min-w-0 items-center gap-2 text-xs">
          <span className={`dot ${p.paused ? 'bg-warning' : p.dot}`} />
          <span className={p.paused ? 'text-warning' : p.textClass}>
            {t(p.paused ? 'play.paused' : 'play.running')}
          </span>
        </div>
      )}
      {p.children}
    </>
  );
}

const itemChanged = (now: AppStore, prev: AppStore) =>
  now.selectionType !== prev.selectionType ||
  now.selectedMacro?.id !== prev.selectedMacro?.id ||
  now.selectedMacro?.updated_at !== prev.selectedMacro?.updated_at ||
  now.selectedScript?.id !== prev.selectedScript?.id ||
  now.selectedScript?.updated_at !== prev.selectedScript?.updated_at ||
  now.selectedScript?.content !== prev.selectedScript?.content;

/** The toolbar above the editor: start, pause and stop the selected macro or script, and the history. */
export function ControlBar({ showHistory, onToggleHistory }: ControlBarProps) {
  const { t, lang } = useTranslation();
  const s = useAppStore(
    useShallow((a) => ({
      selectionType: a.selectionType,
      selectedId: a.selectedId,
      selectedScriptId: a.selectedScriptId,
      isRecording: a.isRecording,
      scriptGone: a.selectedScriptGone,
      runs: a.runs,
      settings: a.settings,
    })),
  );
  const actions = useAppStore.getState();
  const scriptMode = s.selectionType === 'script';
  const kind: RunKind = scriptMode ? 'script' : 'macro';
  const playKey = s.settings.play_hotkey;

  // Each kind keeps its own speed and repeat count.
  const [choices, setChoices] = useState(CHOICES);
  const choose = (change: Partial<Choice>) => setChoices((c) => ({ ...c, [kind]: { ...c[kind], ...change } }));
  const [failure, setFailure] = useState<string | null>(null);
  const starting = useRef(false);
  const done = useDoneNote();

  // A refused start concerns the item as it was: it goes when a run starts, and when the item
  // shown is another one or was saved since (a script's parse error once the script is fixed).
  useEffect(
    () =>
      useAppStore.subscribe((now, prev) => {
        if (RUN_KINDS.some((k) => now.runs[k].running && !prev.runs[k].running) || itemChanged(now, prev)) {
          setFailure(null);
        }
      }),
    [],
  );

  const fail = (e: unknown) => setFailure(errorText(e));

  const start = async () => {
    if (starting.current) return;
    starting.current = true;
    setFailure(null);
    try {
      await useAppStore.getState().startRun(kind, choices[kind].speed, choices[kind].loop);
    } catch (e) {
      fail(e);
    } finally {
      starting.current = false;
    }
  };

  const call = (action: () => Promise<void>) => () => void action().catch(fail);

  const toggleHistory = () => {
    // The history takes the editor's place, and with it any unsaved script text.
    if (!showHistory && !confirmDiscardUnsaved()) return;
    onToggleHistory();
  };

  const failureText = failure !== null && (
    <span className="max-w-[200px] truncate text-xs text-danger" title={failure} role="alert">
      {failure}
    </span>
  );

  const { speed, loop } = choices[kind];
  const selects = (
    <>
      <Separator />
      <LabelledSelect
        kind="speed"
        label={t('play.speed')}
        value={speed}
        options={SPEED_OPTIONS}
        onChange={(value) => choose({ speed: value })}
      />
      <LabelledSelect
        kind="repeat"
        label={t('play.loop')}
        value={loop}
        options={repeatOptions(lang)}
        onChange={(value) => choose({ loop: value })}
      />
    </>
  );

  const historyButton = (
    <button
      type="button"
      className={`icon-btn ml-auto shrink-0 ${showHistory ? 'active' : ''}`}
      title={t('play.history')}
      // The history's own buttons lie just below this one.
      data-tip-place="left"
      aria-label={t('play.history')}
      aria-pressed={showHistory}
      onClick={toggleHistory}
    >
      <ClockIcon />
    </button>
  );

  // Start, pause and resume share one place: it is as wide as the widest of them.
  const startLabel = t(scriptMode ? 'play.execute' : 'play.start', { key: playKey });
  const pauseKey = s.settings.pause_hotkey;
  const turns = [startLabel, t('play.pause', { key: pauseKey }), t('play.resume', { key: pauseKey })];

  const run = s.runs[kind];
  const runName = useItemName(kind, run.itemId);
  const doneName = useItemName('script', s.runs.script.ended?.itemId ?? null);
  let content;
  if (run.running) {
    content = (
      <RunningControls
        paused={run.paused}
        resumeClass={RUN_LOOK[kind].resumeClass}
        onResume={call(() => actions.resumeRun(kind))}
        onPause={call(() => actions.pauseRun(kind))}
        onStop={() => void actions.stopRun(kind)}
        progress={run.progress && { current: stepOf(run.progress), total: run.progress.total }}
        dot={RUN_LOOK[kind].dot}
        textClass={RUN_LOOK[kind].textClass}
        turns={turns}
        itemName={runName}
      >
        {failureText}
      </RunningControls>
    );
  } else {
    // A script deleted elsewhere has nothing stored to run; its editor offers to save the text anew.
    const disabled =
      selectedIdOf(s, kind) === null || s.isRecording || runningKind(s) !== null || (scriptMode && s.scriptGone);
    content = (
      <>
        <button
          type="button"
          className={`btn ${scriptMode ? 'btn-execute' : 'btn-play'}`}
          disabled={disabled}
          onClick={() => void start()}
        >
          <StableLabel text={startLabel} turns={turns} />
        </button>
        {selects}
        {scriptMode && done && (
          <>
            <span className="shrink-0 text-xs text-success">✓ {t('play.done')}</span>
            <RunItemName name={doneName} />
          </>
        )}
        {failureText}
        {historyButton}
      </>
    );
  }

  return (
    <div className="ui-toolbar" data-view="control-bar">
      {content}
    </div>
  );
}
