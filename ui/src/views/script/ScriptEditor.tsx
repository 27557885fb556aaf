import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from '../../i18n';
import { checkWhenSettled } from '../../stores/answers';
import { useAppStore } from '../../stores/appStore';
import { errorText } from '../../bridge/bridge';
import * as cmd from '../../shared/directCommands';
import type { ParseError, ScriptData } from '../../bridge/types';
import { PANE_SIZES, readPaneSize, writePaneSize } from '../../theme/prefs';
import { EditorHeader, nameTaken } from '../macro/EditorHeader';
import { usePickCountdown } from '../pickCountdown';
import { Resizer } from '../Resizer';
import { CodeEditor, type CodeEditorHandle } from './CodeEditor';
import { PrintConsole } from './PrintConsole';
import { ReferencePanel } from './ReferencePanel';
import { RunningScriptView } from './RunningScriptView';

/** How long typing pauses before the text is checked. */
export const VALIDATE_DELAY_MS = 300;

export interface ScriptEditorProps {
  script: ScriptData;
  printLog: readonly string[];
  onClearPrintLog: () => void;
  headerHeight: number;
  onHeaderResize: (delta: number) => void;
}

/** The selected script: its header, the code editor with live validation, the reference. */
export function ScriptEditor({ script, printLog, onClearPrintLog, headerHeight, onHeaderResize }: ScriptEditorProps) {
  const { t } = useTranslation();
  const scripts = useAppStore((s) => s.scripts);
  const isScriptRunning = useAppStore((s) => s.runs.script.running);
  const scriptProgress = useAppStore((s) => s.runs.script.progress);
  const runningScriptId = useAppStore((s) => s.runs.script.itemId);
  const gone = useAppStore((s) => s.selectedScriptGone);
  const store = useAppStore.getState;

  const [loadedId, setLoadedId] = useState(script.id);
  const [buffer, setBuffer] = useState(script.content);
  const [errors, setErrors] = useState<ParseError[]>([]);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  // The stored text that changed elsewhere while this buffer had unsaved changes.
  const [conflict, setConflictState] = useState<string | null>(null);
  const [showRef, setShowRef] = useState(false);
  const [refWidth, setRefWidth] = useState(() => readPaneSize(PANE_SIZES.refWidth));

  const editor = useRef<CodeEditorHandle>(null);
  const bufferRef = useRef(buffer);
  const idRef = useRef(script.id);
  // The stored text the buffer started from (or is being saved as), and whether it differs.
  const baseRef = useRef(script.content);
  const dirtyRef = useRef(false);
  const conflictRef = useRef<string | null>(null);
  const setConflict = useCallback((value: string | null) => {
    conflictRef.current = value;
    setConflictState(value);
  }, []);

  // Off the typing path: the text is checked once typing pauses, one request at a time, and an
  // answer counts only for the newest text of the script it was asked for.
  const validation = useMemo(
    () =>
      checkWhenSettled(
        (asked: { id: string; text: string }) => cmd.validateScript(asked.text),
        VALIDATE_DELAY_MS,
        (answer, asked) => {
          if (idRef.current === asked.id) setErrors(answer.ok ? answer.value : []);
        },
      ),
    [],
  );
  useEffect(() => () => validation.cancel(), [validation]);
  // Another script: its stored text, no errors, nothing unsaved. A reload of the same script
  // (after a save or a rename) leaves the buffer as it is.
  if (script.id !== loadedId) {
    setLoadedId(script.id);
    setBuffer(script.content);
    setErrors([]);
    setDirty(false);
    setSaveError(null);
    setConflictState(null);
  }
  if (idRef.current !== script.id) {
    idRef.current = script.id;
    validation.cancel();
    bufferRef.current = script.content;
    baseRef.current = script.content;
    dirtyRef.current = false;
    conflictRef.current = null;
  }
  useEffect(() => {
    store().setScriptContentDirty(false);
  }, [script.id, store]);
  // The buffer goes with the pane (another selection, the history view): nothing is unsaved then.
  useEffect(() => () => store().setScriptContentDirty(false), [store]);

  const check = useCallback((text: string) => validation.push({ id: idRef.current, text }), [validation]);

  const markDirty = useCallback(
    (value: boolean) => {
      dirtyRef.current = value;
      setDirty(value);
      // Every store change reaches every subscriber: not once per key typed.
      if (store().scriptContentDirty !== value) store().setScriptContentDirty(value);
    },
    [store],
  );

  const onChange = useCallback(
    (text: string) => {
      bufferRef.current = text;
      setBuffer(text);
      markDirty(true);
      check(text);
    },
    [markDirty, check],
  );

  /** The buffer becomes the stored text: nothing unsaved, nothing in conflict. */
  const takeStored = useCallback(
    (stored: string) => {
      baseRef.current = stored;
      setConflict(null);
      if (bufferRef.current !== stored) {
        bufferRef.current = stored;
        setBuffer(stored);
        check(stored);
      }
      markDirty(false);
    },
    [markDirty, check, setConflict],
  );

  // The stored text changed elsewhere (an MCP client, the other window): a buffer without unsaved
  // changes follows it; one with them keeps them and says so, and a save waits for the choice.
  const stored = script.content;
  useEffect(() => {
    if (stored === baseRef.current) return;
    if (!dirtyRef.current || stored === bufferRef.current) takeStored(stored);
    else setConflict(stored);
  }, [stored, takeStored, setConflict]);

  // A script deleted elsewhere while its text was unsaved: the text is saved as a new script.
  const saveAsNew = useCallback(async () => {
    const selected = store().selectedScript;
    if (!selected) return;
    setSaving(true);
    setSaveError(null);
    try {
      await store().saveScript(selected.name, bufferRef.current);
    } catch (e) {
      if (idRef.current === selected.id) setSaveError(errorText(e));
    } finally {
      setSaving(false);
    }
  }, [store]);

  const save = useCallback(async () => {
    const selected = store().selectedScript;
    if (!selected) return;
    if (store().selectedScriptGone) return saveAsNew();
    // Saving while told of a change elsewhere is choosing to keep this text over it.
    if (conflictRef.current !== null) {
      baseRef.current = conflictRef.current;
      setConflict(null);
    }
    const id = selected.id;
    const text = bufferRef.current;
    const base = baseRef.current;
    setSaving(true);
    setSaveError(null);
    try {
      // A change made elsewhere that this window has not heard of yet is not overwritten either.
      const current = (await cmd.loadScript(id)).content;
      if (current !== base && current !== text) {
        if (idRef.current === id) setConflict(current);
        return;
      }
      baseRef.current = text;
      try {
        await store().updateScript(id, undefined, undefined, text);
      } catch (e) {
        if (idRef.current === id && baseRef.current === text) baseRef.current = base;
        throw e;
      }
      // Text typed while the save was on its way is still unsaved.
      if (idRef.current === id && bufferRef.current === text) markDirty(false);
    } catch (e) {
      if (idRef.current === id) setSaveError(errorText(e));
    } finally {
      setSaving(false);
    }
  }, [store, markDirty, setConflict, saveAsNew]);

  const pick = usePickCountdown((pos) => {
    editor.current?.insertAtCursor(`MOUSE_MOVE ${Math.round(pos.x)} ${Math.round(pos.y)}`);
  });

  const running = isScriptRunning && scriptProgress !== null && runningScriptId === script.id;

  // Built again only when the answer changes, not at every key typed.
  const errorBox = useMemo(
    () =>
      errors.length > 0 && (
        <div
          // Long lines break (anywhere, a command list has no blanks) rather than run off the side.
          className="mt-2 max-h-24 shrink-0 overflow-y-auto whitespace-pre-wrap rounded px-2 py-1 font-mono text-[11px] [overflow-wrap:anywhere] bg-[rgba(127,29,29,0.25)] border border-[rgba(248,113,113,0.3)] text-red-400"
          data-view="script-errors"
        >
          {errors.map((e, i) => (
            <div key={i}>
              {t('editor.error_line', { n: e.line })} {e.message}
            </div>
          ))}
        </div>
      ),
    [errors, t],
  );

  return (
    <div className="flex h-full min-h-0 flex-col" data-view="script">
      <EditorHeader
        height={headerHeight}
        name={script.name}
        description={script.description}
        accentColor="purple"
        onNameSave={(name) => store().updateScript(script.id, name)}
        onDescSave={(description) => store().updateScript(script.id, undefined, description)}
        isNameTaken={(name) => nameTaken(scripts, script.id, name)}
      />
      <Resizer direction="vertical" onResize={onHeaderResize} />
      <div className="flex min-h-0 flex-1">
        <div className="flex min-w-0 flex-1 flex-col px-3 pb-3 pt-2">
          <div className="flex shrink-0 flex-wrap items-center gap-x-2 gap-y-1 pb-2 text-xs" data-view="script-tools">
            <span className="font-semibold text-slate-400">{t('editor.script_label')}</span>
            {pick.count === null ? (
              <button
                type="button"
                className="whitespace-nowrap rounded bg-slate-800 px-2 py-0.5 text-slate-300 disabled:cursor-not-allowed disabled:opacity-40"
                title={t('editor.pick_coord_tooltip')}
                disabled={isScriptRunning}
                onClick={pick.start}
              >
                {t('editor.pick_coord')}
              </button>
            ) : (
              <span className="whitespace-nowrap rounded px-2 py-0.5 bg-[rgba(249,115,22,0.2)] text-orange-400">
                {t('editor.picking', { n: pick.count })}
              </span>
            )}
            <button
              type="button"
              className={`whitespace-nowrap rounded px-2 py-0.5 ${showRef ? 'bg-violet-700 text-violet-50' : 'bg-slate-800 text-slate-300'}`}
              title={t('editor.show_ref_tooltip')}
              aria-pressed={showRef}
              onClick={() => setShowRef((v) => !v)}
            >
              {t('editor.show_ref')}
            </button>
            <span className="flex-1" />
            {saveError !== null && (
              <span className="max-w-[200px] truncate text-red-400" title={saveError} role="alert">
                {saveError}
              </span>
            )}
            {dirty && (
              <button
                type="button"
                className="whitespace-nowrap rounded bg-violet-600 px-3 py-0.5 font-semibold text-white disabled:opacity-50"
                disabled={saving}
                onClick={() => void save()}
              >
                {t(saving ? 'common.saving' : 'common.save')}
              </button>
            )}
          </div>
          {gone ? (
            <div
              className="mb-2 flex shrink-0 flex-wrap items-center gap-2 rounded px-2 py-1 text-xs bg-[rgba(234,179,8,0.15)] border border-[rgba(234,179,8,0.4)] text-amber-300"
              role="alert"
              data-view="script-gone"
            >
              <span className="min-w-0 flex-1">{t('editor.deleted_elsewhere')}</span>
              <button
                type="button"
                className="rounded bg-slate-800 px-2 py-0.5 text-slate-200 disabled:opacity-50"
                disabled={saving}
                onClick={() => void saveAsNew()}
              >
                {t('editor.save_as_new')}
              </button>
              <button
                type="button"
                className="rounded bg-slate-800 px-2 py-0.5 text-slate-200"
                onClick={() => store().discardGoneScript()}
              >
                {t('editor.discard')}
              </button>
            </div>
          ) : (
            conflict !== null && (
              <div
                className="mb-2 flex shrink-0 flex-wrap items-center gap-2 rounded px-2 py-1 text-xs bg-[rgba(234,179,8,0.15)] border border-[rgba(234,179,8,0.4)] text-amber-300"
                role="alert"
                data-view="script-conflict"
              >
                <span className="min-w-0 flex-1">{t('editor.changed_elsewhere')}</span>
                <button
                  type="button"
                  className="rounded bg-slate-800 px-2 py-0.5 text-slate-200"
                  onClick={() => void save()}
                >
                  {t('editor.keep_mine')}
                </button>
                <button
                  type="button"
                  className="rounded bg-slate-800 px-2 py-0.5 text-slate-200"
                  onClick={() => takeStored(conflict)}
                >
                  {t('editor.take_stored')}
                </button>
              </div>
            )
          )}
          <div className="min-h-0 flex-1">
            {running ? (
              <RunningScriptView content={buffer} progress={scriptProgress} />
            ) : (
              <div className="h-full overflow-auto rounded border border-slate-700">
                <CodeEditor
                  key={script.id}
                  ref={editor}
                  className="h-full"
                  value={buffer}
                  onChange={onChange}
                  onSave={() => void save()}
                />
              </div>
            )}
          </div>
          {errorBox}
          <PrintConsole lines={printLog} onClear={onClearPrintLog} />
        </div>
        {showRef && (
          <>
            <Resizer onResize={(d) => setRefWidth((w) => writePaneSize(PANE_SIZES.refWidth, w - d))} />
            <ReferencePanel width={refWidth} />
          </>
        )}
      </div>
    </div>
  );
}
