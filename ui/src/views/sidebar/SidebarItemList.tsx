import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from '../../i18n';
import { errorText } from '../../bridge/bridge';
import { useAppStore } from '../../stores/appStore';
import { confirmDiscardUnsaved } from '../../stores/unsavedGuard';
import type { MacroMeta, ScriptMeta } from '../../bridge/types';
import { clipCodePoints, NAME_MAX } from '../textLimits';
import { ItemMenu } from './ItemMenu';
import { applyOrder, filterItems, folderNames, groupByFolder, moveInOrder, reconcileOrder } from './itemOrder';
import type { ItemKind, PerListState, SharedListState } from './listState';
import { useItemDrag, type ItemDragHandlers } from './useItemDrag';

type Item = MacroMeta | ScriptMeta;

export interface SidebarItemListProps {
  kind: ItemKind;
  list: PerListState;
  shared: SharedListState;
  /** Shows the failure of an action on an item. */
  onFailure: (text: string) => void;
}

/** The list of one kind's items: search, folders, selection, the item menu, rename and drag order. */
export function SidebarItemList({ kind, list, shared, onFailure }: SidebarItemListProps) {
  const { t } = useTranslation();
  const macros = useAppStore((s) => s.macros);
  const scripts = useAppStore((s) => s.scripts);
  const items: Item[] = kind === 'macro' ? macros : scripts;
  const selectionType = useAppStore((s) => s.selectionType);
  const selectedId = useAppStore((s) => (kind === 'macro' ? s.selectedId : s.selectedScriptId));
  const recordHotkey = useAppStore((s) => s.settings.record_hotkey);

  const { rename, setRename, menu, setMenu, collapsed, toggleCollapsed } = shared;
  const { order: storedOrder, setOrder, search, setSearch } = list;

  // The order follows the store's list at once; storing it only keeps it across tab switches.
  const ids = useMemo(() => items.map((i) => i.id), [items]);
  const order = reconcileOrder(storedOrder, ids);
  useEffect(() => {
    if (order !== storedOrder) setOrder(order);
  }, [order, storedOrder, setOrder]);

  const shown = useMemo(() => filterItems(applyOrder(items, order), search), [items, order, search]);
  const groups = useMemo(() => groupByFolder(shown), [shown]);
  const allFolders = useMemo(() => folderNames(items), [items]);

  const menuAnchors = useRef(new Map<string, HTMLElement>());
  const menuItem = menu?.kind === kind ? items.find((i) => i.id === menu.id) : undefined;

  // A press outside the open menu (and outside its own button) closes it.
  useEffect(() => {
    if (!menuItem) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Element | null;
      if (target?.closest(`[data-item-menu="${menuItem.id}"], [data-menu-button="${menuItem.id}"]`)) return;
      setMenu(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [menuItem, setMenu]);

  const store = useAppStore.getState;
  const fail = (e: unknown) => onFailure(errorText(e));

  const setFolder = (id: string, folder: string | null) =>
    kind === 'macro' ? store().setMacroFolder(id, folder) : store().setScriptFolder(id, folder);

  const select = (item: Item) => {
    const s = store();
    if (kind === 'macro') {
      if (!confirmDiscardUnsaved()) return;
      s.selectMacro(item.id).catch(() => {});
    } else {
      if (!(s.selectionType === 'script' && s.selectedScriptId === item.id) && !confirmDiscardUnsaved()) return;
      s.selectScript(item.id).catch(() => {});
    }
  };

  const moveTo = async (item: Item, folder: string | null) => {
    try {
      await setFolder(item.id, folder);
      setMenu(null);
    } catch (e) {
      fail(e);
    }
  };

  const duplicate = (item: Item) => {
    setMenu(null);
    (kind === 'macro' ? store().duplicateMacro(item.id) : store().duplicateScript(item.id)).catch(fail);
  };

  const remove = (item: Item) => {
    if (!window.confirm(t('common.confirm_delete'))) return;
    setMenu(null);
    (kind === 'macro' ? store().deleteMacro(item.id) : store().deleteScript(item.id)).catch(fail);
  };

  const deleteFolder = (folder: string) => {
    if (!window.confirm(t('sidebar.delete_folder_confirm', { name: folder }))) return;
    // Every item of the folder, also those the search hides; the moves run side by side.
    for (const item of items.filter((i) => i.folder === folder)) setFolder(item.id, null).catch(fail);
  };

  const drag = useItemDrag((source, target) => setOrder(moveInOrder(order, source, target)), rename !== null);

  if (items.length === 0) {
    return (
      <div className="px-4 py-8 text-center">
        <div className="text-fg-2">{t(kind === 'macro' ? 'macro.empty' : 'script.empty')}</div>
        <div className="mt-1 text-xs text-fg-3">
          {kind === 'macro' ? t('macro.empty_hint', { key: recordHotkey }) : t('script.empty_hint')}
        </div>
      </div>
    );
  }

  const row = (item: Item) => (
    <ItemRow
      key={item.id}
      item={item}
      kind={kind}
      selected={selectionType === kind && selectedId === item.id}
      renameText={rename?.kind === kind && rename.id === item.id ? rename.text : null}
      drag={drag(item.id)}
      menuButtonRef={(el) => (el ? menuAnchors.current.set(item.id, el) : menuAnchors.current.delete(item.id))}
      menuOpen={menuItem?.id === item.id}
      onSelect={() => select(item)}
      onToggleMenu={() => setMenu(menuItem?.id === item.id ? null : { kind, id: item.id, page: 'main', newFolder: '' })}
      onRenameText={(text) => setRename({ kind, id: item.id, text })}
      onRenameEnd={() => setRename(null)}
      onRenameCommit={async (text) => {
        const name = text.trim();
        if (name === '' || name === item.name) return setRename(null);
        if (items.some((other) => other.id !== item.id && other.name === name)) {
          window.alert(t('common.name_taken'));
          return setRename(null);
        }
        try {
          await (kind === 'macro' ? store().renameMacro(item.id, name) : store().updateScript(item.id, name));
          setRename(null);
        } catch (e) {
          fail(e);
        }
      }}
    />
  );

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="px-2 pb-1.5">
        <input
          className="ui-input w-full"
          placeholder={t('common.search_placeholder')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-1.5 pb-2" data-item-list={kind}>
        {shown.length === 0 ? (
          <div className="px-3 py-6 text-center text-xs text-fg-3">
            {t(kind === 'macro' ? 'macro.no_search_result' : 'script.no_search_result', { q: search })}
          </div>
        ) : (
          <>
            {groups.loose.map(row)}
            {groups.folders.map((folder) => (
              <div key={`folder:${folder.name}`}>
                <FolderHeader
                  name={folder.name}
                  collapsed={collapsed.has(folder.name)}
                  onToggle={() => toggleCollapsed(folder.name)}
                  onDelete={() => deleteFolder(folder.name)}
                />
                {!collapsed.has(folder.name) && <div className="pl-2">{folder.items.map(row)}</div>}
              </div>
            ))}
          </>
        )}
      </div>
      {menu && menuItem && (
        <ItemMenu
          menu={menu}
          anchor={menuAnchors.current.get(menuItem.id) ?? null}
          inFolder={!!menuItem.folder}
          folders={allFolders.filter((f) => f !== menuItem.folder)}
          onChange={setMenu}
          onClose={() => setMenu(null)}
          onRename={() => {
            setMenu(null);
            setRename({ kind, id: menuItem.id, text: menuItem.name });
          }}
          onDuplicate={() => duplicate(menuItem)}
          onMoveTo={(folder) => void moveTo(menuItem, folder)}
          onDelete={() => remove(menuItem)}
        />
      )}
    </div>
  );
}

interface ItemRowProps {
  item: Item;
  kind: ItemKind;
  selected: boolean;
  /** The edited name while this row is being renamed, else null. */
  renameText: string | null;
  drag: ItemDragHandlers;
  menuButtonRef: (el: HTMLButtonElement | null) => void;
  menuOpen: boolean;
  onSelect: () => void;
  onToggleMenu: () => void;
  onRenameText: (text: string) => void;
  onRenameEnd: () => void;
  onRenameCommit: (text: string) => Promise<void> | void;
}

function ItemRow(props: ItemRowProps) {
  const { item, kind, selected, renameText } = props;
  const { t } = useTranslation();
  const renaming = renameText !== null;
  // Escape ends rename mode; the blur that follows must not commit.
  const cancelled = useRef(false);

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') e.currentTarget.blur();
    else if (e.key === 'Escape') {
      cancelled.current = true;
      props.onRenameEnd();
    }
  };

  return (
    <div
      data-item-id={item.id}
      className={`group relative my-px flex h-7 cursor-pointer items-center gap-1.5 rounded-md px-1.5 text-[12.5px] data-[dragover=true]:shadow-[inset_0_0_0_1px_var(--accent)] ${
        selected ? 'bg-accent-dim text-accent-soft' : 'hover:bg-hover'
      }`}
      aria-selected={selected}
      onClick={() => {
        if (!renaming) props.onSelect();
      }}
    >
      <span
        className="cursor-grab touch-none select-none px-0.5 text-[11px] text-fg-3"
        title={t('sidebar.drag_sort')}
        data-drag-handle
        onClick={(e) => e.stopPropagation()}
        {...props.drag}
      >
        ⠿
      </span>
      {renaming ? (
        <input
          autoFocus
          className="min-w-0 flex-1 bg-transparent text-[12.5px] outline-none border-b border-accent text-fg-1"
          value={renameText}
          onClick={(e) => e.stopPropagation()}
          onChange={(e) => props.onRenameText(clipCodePoints(e.target.value, NAME_MAX))}
          onKeyDown={onKey}
          onFocus={() => (cancelled.current = false)}
          onBlur={(e) => {
            if (!cancelled.current) void props.onRenameCommit(e.target.value);
          }}
        />
      ) : (
        <>
          <span className="min-w-0 flex-1 truncate" title={item.name}>
            {item.name}
          </span>
          {kind === 'macro' && (
            <span className="text-[10.5px] tabular-nums text-fg-3">{(item as MacroMeta).event_count}</span>
          )}
          <button
            type="button"
            ref={props.menuButtonRef}
            data-menu-button={item.id}
            className={`flex h-5 w-5 items-center justify-center rounded text-xs text-fg-2 hover:bg-card ${
              selected || props.menuOpen ? 'visible' : 'invisible group-hover:visible'
            }`}
            title={t('common.menu')}
            aria-label={t('common.menu')}
            onClick={(e) => {
              e.stopPropagation();
              props.onToggleMenu();
            }}
          >
            ⋯
          </button>
        </>
      )}
    </div>
  );
}

function FolderHeader(props: { name: string; collapsed: boolean; onToggle: () => void; onDelete: () => void }) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  return (
    <div
      data-folder={props.name}
      className="mt-1 flex h-6 cursor-pointer items-center gap-1 rounded px-1.5 text-[11.5px] hover:bg-hover text-fg-2"
      onClick={props.onToggle}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
    >
      <span className="w-3 text-[9px]">{props.collapsed ? '▶' : '▼'}</span>
      <span className="min-w-0 flex-1 truncate">📁 {props.name}</span>
      {hover && (
        <button
          type="button"
          className="flex h-4 w-4 items-center justify-center rounded text-[10px] hover:bg-card text-danger"
          title={t('sidebar.delete_folder')}
          aria-label={t('sidebar.delete_folder')}
          onClick={(e) => {
            e.stopPropagation();
            props.onDelete();
          }}
        >
          ✕
        </button>
      )}
    </div>
  );
}
