import { useAppStore } from '../../stores/appStore';

const clearMacro = (id: string) => {
  const s = useAppStore.getState();
  if (s.selectedId === id) useAppStore.setState({ selectedId: null, selectedMacro: null, selectionType: null });
};

const clearScript = (id: string) => {
  const s = useAppStore.getState();
  if (s.selectedScriptId === id) {
    useAppStore.setState({ selectedScriptId: null, selectedScript: null, selectionType: null });
  }
};

/**
 * A recording clears the shown macro but keeps its id; once the recording is thrown away the macro
 * is shown again, or nothing is selected when it can no longer be loaded.
 */
export async function restoreMacroAfterRecording(): Promise<void> {
  const s = useAppStore.getState();
  const id = s.selectedId;
  if (s.selectionType !== 'macro' || id === null || s.selectedMacro !== null) return;
  try {
    await s.selectMacro(id);
  } catch {
    if (useAppStore.getState().selectedMacro === null) clearMacro(id);
  }
}

/**
 * After a backup replaced every item: the selected item is loaded again when the backup holds it,
 * else nothing is selected. A script is deselected first, so that the editor takes the imported
 * text rather than keeping its buffer.
 */
export async function reloadSelectionAfterReplace(): Promise<void> {
  const s = useAppStore.getState();
  if (s.selectionType === 'macro' && s.selectedId !== null) {
    const id = s.selectedId;
    if (!s.macros.some((m) => m.id === id)) return clearMacro(id);
    await s.selectMacro(id).catch(() => clearMacro(id));
  } else if (s.selectionType === 'script' && s.selectedScriptId !== null) {
    const id = s.selectedScriptId;
    clearScript(id);
    if (s.scripts.some((m) => m.id === id)) await s.selectScript(id).catch(() => {});
  }
}
