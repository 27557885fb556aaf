import type { StateCreator } from 'zustand';
import * as cmd from '../../bridge/commands';
import { useLanguageStore } from '../languageStore';
import type { MacroData, TargetType } from '../../bridge/types';
import type { AppStore, LibraryActions, LibraryData } from './types';

export const initialLibrary: LibraryData = {
  macros: [],
  selectedId: null,
  selectedMacro: null,
  scripts: [],
  selectedScriptId: null,
  selectedScript: null,
  selectionType: null,
  scriptContentDirty: false,
  selectedScriptGone: false,
  imagesVersion: 0,
};

// Where each kind keeps its list and its selection.
const FIELDS = {
  macro: { list: 'macros', id: 'selectedId', item: 'selectedMacro' },
  script: { list: 'scripts', id: 'selectedScriptId', item: 'selectedScript' },
} as const;

/** The selected item's id of this kind. */
export const selectedIdOf = (
  s: Pick<LibraryData, 'selectedId' | 'selectedScriptId'>,
  kind: TargetType,
): string | null => s[FIELDS[kind].id];

/** The name of the selected item of this kind, as loaded or else as listed. */
export function selectedNameOf(s: LibraryData, kind: TargetType): string | undefined {
  const id = selectedIdOf(s, kind);
  const listed = (s[FIELDS[kind].list] as { id: string; name: string }[]).find((m) => m.id === id);
  return s[FIELDS[kind].item]?.name || listed?.name;
}

// A command, then a reload of what it changed.
export const thenReload =
  <A extends unknown[]>(send: (...args: A) => Promise<unknown>, reload: () => Promise<void>) =>
  async (...args: A) => {
    await send(...args);
    await reload();
  };

export const createLibrarySlice: StateCreator<AppStore, [], [], LibraryActions> = (set, get) => {
  // Each selection request takes a new number; an answer that arrives after a newer request was
  // made is dropped. While a request is pending, a reload after an edit is made only for the item
  // it asks for.
  let selection = 0;
  let pending: string | null = null;
  const key = (kind: TargetType, id: string) => `${kind}:${id}`;

  // Script texts on their way to the store. Commands run on a pool in no set order, so a run
  // started meanwhile waits for them and runs what was saved.
  const scriptWrites = new Set<Promise<unknown>>();
  const writing = <T>(write: Promise<T>): Promise<T> => {
    scriptWrites.add(write);
    const done = () => scriptWrites.delete(write);
    write.then(done, done);
    return write;
  };

  const lang = () => useLanguageStore.getState().lang;

  const load = { macro: cmd.loadMacro, script: cmd.loadScript } as const;

  const apply = async (kind: TargetType, id: string, seq: number) => {
    const other = FIELDS[kind === 'macro' ? 'script' : 'macro'];
    try {
      const item = await load[kind](id);
      if (seq === selection) {
        set({
          [FIELDS[kind].id]: id,
          [FIELDS[kind].item]: item,
          selectionType: kind,
          [other.id]: null,
          [other.item]: null,
          selectedScriptGone: false,
        } as Partial<LibraryData>);
      }
    } finally {
      if (seq === selection) pending = null;
    }
  };

  const select = (kind: TargetType, id: string) => {
    pending = key(kind, id);
    return apply(kind, id, ++selection);
  };

  /** Whether the item is the selection, or the one a pending request asks for. */
  const isWanted = (kind: TargetType, id: string) =>
    pending !== null ? pending === key(kind, id) : selectedIdOf(get(), kind) === id;

  // After a delete: the selection goes when it is that item, and a pending request for it is dropped.
  const forget = (kind: TargetType, id: string) => {
    if (pending === key(kind, id)) {
      selection++;
      pending = null;
    }
    if (selectedIdOf(get(), kind) === id) {
      set({
        [FIELDS[kind].id]: null,
        [FIELDS[kind].item]: null,
        selectionType: null,
        selectedScriptGone: false,
      } as Partial<LibraryData>);
    }
  };

  // An edited macro replaces the shown one only while that macro is still the selection.
  const editedMacro = (id: string, macro: MacroData) => {
    if (get().selectedId === id) set({ selectedMacro: macro });
  };

  const reload = { macro: () => get().loadList(), script: () => get().loadScriptList() };
  const remove = { macro: cmd.deleteMacro, script: cmd.deleteScript } as const;
  const duplicate = { macro: cmd.duplicateMacro, script: cmd.duplicateScript } as const;

  const deleteItem = (kind: TargetType) => async (id: string) => {
    await remove[kind](id);
    forget(kind, id);
    await reload[kind]();
  };
  const duplicateItem = (kind: TargetType) => async (id: string) => {
    await duplicate[kind](id, lang());
    await reload[kind]();
  };

  return {
    async loadList() {
      set({ macros: await cmd.listMacros() });
    },
    selectMacro: (id) => select('macro', id),
    deleteMacro: deleteItem('macro'),
    async renameMacro(id, name) {
      await cmd.renameMacro(id, name);
      await get().loadList();
      if (isWanted('macro', id)) await apply('macro', id, selection);
    },
    duplicateMacro: duplicateItem('macro'),
    async updateMacroEvent(id, index, event) {
      editedMacro(id, await cmd.updateMacroEvent(id, index, event));
    },
    async insertMacroEvent(id, index, event) {
      editedMacro(id, await cmd.insertMacroEvent(id, index, event));
      await get().loadList();
    },
    async deleteMacroEvent(id, index) {
      editedMacro(id, await cmd.deleteMacroEvent(id, index));
      await get().loadList();
    },
    async deleteMacroEventRange(id, start, count) {
      editedMacro(id, await cmd.deleteMacroEventsRange(id, start, count));
      await get().loadList();
    },
    async moveMacroEvent(id, from, to) {
      editedMacro(id, await cmd.moveMacroEvent(id, from, to));
    },
    async loadScriptList() {
      set({ scripts: await cmd.listScripts() });
    },
    selectScript: (id) => select('script', id),
    async saveScript(name, content) {
      const script = await cmd.saveScript(name, content);
      await get().loadScriptList();
      await get().selectScript(script.id);
    },
    async updateScript(id, name, description, content) {
      await writing(cmd.updateScript(id, name, description, content));
      await get().loadScriptList();
      if (isWanted('script', id)) await apply('script', id, selection);
    },
    duplicateScript: duplicateItem('script'),
    setMacroFolder: thenReload(cmd.setMacroFolder, reload.macro),
    setScriptFolder: thenReload(cmd.setScriptFolder, reload.script),
    async setMacroDescription(id, description) {
      await cmd.setMacroDescription(id, description);
    },
    deleteScript: deleteItem('script'),
    setScriptContentDirty: (value) => set({ scriptContentDirty: value }),
    async scriptWritesDone() {
      await Promise.allSettled([...scriptWrites]);
    },
    async refreshItems(kind) {
      await reload[kind]();
      const id = selectedIdOf(get(), kind);
      // A pending selection brings its item as it is now.
      if (id === null || pending !== null) return;
      const listed = (get()[FIELDS[kind].list] as { id: string }[]).some((m) => m.id === id);
      if (listed) await apply(kind, id, selection);
      else if (kind === 'macro' || !get().scriptContentDirty) forget(kind, id);
      // Unsaved text of a script deleted elsewhere stays, for the editor to save anew or drop.
      else set({ selectedScriptGone: true });
    },
    discardGoneScript() {
      const id = get().selectedScriptId;
      if (!get().selectedScriptGone || id === null) return;
      set({ scriptContentDirty: false });
      forget('script', id);
    },
  };
};
