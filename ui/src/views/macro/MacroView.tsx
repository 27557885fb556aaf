import { useCallback, useRef, useState } from 'react';
import { useTranslation } from '../../i18n';
import { useAppStore } from '../../stores/appStore';
import { errorText } from '../../bridge/bridge';
import * as cmd from '../../shared/directCommands';
import type { MacroData, MacroEvent, PlaybackProgress } from '../../bridge/types';
import { PREF_KEYS, readPref, writePref } from '../../theme/prefs';
import { Resizer } from '../Resizer';
import { EditorHeader, nameTaken } from './EditorHeader';
import { StepList } from './StepList';
import { blockMoves } from './steps';

export interface MacroViewProps {
  macro: MacroData;
  runProgress: PlaybackProgress | null;
  headerHeight: number;
  onHeaderResize: (delta: number) => void;
}

/** The group move: single moves, each sent after the previous answer; a failure stops the rest. */
export async function moveEventBlock(id: string, start: number, count: number, position: number): Promise<void> {
  for (const { from, to } of blockMoves(start, count, position)) {
    await useAppStore.getState().moveMacroEvent(id, from, to);
  }
}

/** The selected macro: its header, its steps and the conversion into a script. */
export function MacroView({ macro, runProgress, headerHeight, onHeaderResize }: MacroViewProps) {
  const { t } = useTranslation();
  const macros = useAppStore((s) => s.macros);
  const [grouping, setGrouping] = useState(() => readPref(PREF_KEYS.groupMouseMoves) !== 'false');
  const [converting, setConverting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const id = macro.id;

  // Every edit is one command whose answer replaces the macro shown; a failure is shown here.
  const attempt = useCallback((work: () => Promise<unknown>) => {
    setFailure(null);
    work().catch((e: unknown) => setFailure(errorText(e)));
  }, []);

  const store = useAppStore.getState;
  const onUpdate = useCallback(
    (index: number, event: MacroEvent) => attempt(() => store().updateMacroEvent(id, index, event)),
    [attempt, id, store],
  );
  const onInsert = useCallback(
    (index: number, event: MacroEvent) => attempt(() => store().insertMacroEvent(id, index, event)),
    [attempt, id, store],
  );
  const onDelete = useCallback(
    (index: number) => attempt(() => store().deleteMacroEvent(id, index)),
    [attempt, id, store],
  );
  const onDeleteRange = useCallback(
    (start: number, count: number) => attempt(() => store().deleteMacroEventRange(id, start, count)),
    [attempt, id, store],
  );
  const onMove = useCallback(
    (from: number, to: number) => attempt(() => store().moveMacroEvent(id, from, to)),
    [attempt, id, store],
  );
  const onMoveGroup = useCallback(
    (start: number, count: number, position: number) => attempt(() => moveEventBlock(id, start, count, position)),
    [attempt, id],
  );

  const toggleGrouping = () => {
    const next = !grouping;
    setGrouping(next);
    writePref(PREF_KEYS.groupMouseMoves, next ? 'true' : 'false');
  };

  const convert = async () => {
    setConverting(true);
    setFailure(null);
    try {
      const content = await cmd.macroToScript(id);
      await store().saveScript(`${macro.name}_SCR`, content);
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setConverting(false);
    }
  };

  const groupLabel = `🖱 ${t(grouping ? 'editor.ungroup_moves' : 'editor.group_moves')}`;

  return (
    <div className="flex h-full min-h-0 flex-col" data-view="macro">
      <EditorHeader
        height={headerHeight}
        name={macro.name}
        description={macro.description}
        accentColor="blue"
        onNameSave={(name) => store().renameMacro(id, name)}
        onDescSave={(description) => store().setMacroDescription(id, description)}
        isNameTaken={(name) => nameTaken(macros, id, name)}
      />
      <Resizer direction="vertical" onResize={onHeaderResize} />
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto px-3 pb-3" data-step-scroll>
        <div className="sticky top-0 z-10 flex items-center gap-2 py-2 text-xs bg-app">
          <span className="font-semibold text-fg-2">{t('editor.steps')}</span>
          {failure !== null && (
            <span className="min-w-0 truncate text-danger" title={failure} role="alert">
              {failure}
            </span>
          )}
          <span className="ml-auto tabular-nums text-fg-3">{macro.events.length}</span>
          <button type="button" className="btn btn-ghost" title={groupLabel} onClick={toggleGrouping}>
            {groupLabel}
          </button>
          <button
            type="button"
            className="btn btn-ghost"
            disabled={converting || macro.events.length === 0}
            onClick={() => void convert()}
          >
            {t(converting ? 'editor.converting' : 'editor.to_scr')}
          </button>
        </div>
        <StepList
          events={macro.events}
          activeIndex={runProgress ? runProgress.step_index : -1}
          groupMouseMoves={grouping}
          onUpdate={onUpdate}
          onInsert={onInsert}
          onDelete={onDelete}
          onDeleteRange={onDeleteRange}
          onMove={onMove}
          onMoveGroup={onMoveGroup}
          scrollRef={scrollRef}
        />
      </div>
    </div>
  );
}
