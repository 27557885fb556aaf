import { useCallback, useState } from 'react';

export type ItemKind = 'macro' | 'script';

export interface RenameState {
  kind: ItemKind;
  id: string;
  text: string;
}

export interface MenuState {
  kind: ItemKind;
  id: string;
  page: 'main' | 'folder';
  newFolder: string;
}

/** What the two lists share, kept by the Sidebar so that it survives switching tabs. */
export interface SharedListState {
  rename: RenameState | null;
  setRename: (rename: RenameState | null) => void;
  menu: MenuState | null;
  setMenu: (menu: MenuState | null) => void;
  /** Collapsed folders by name alone: a macro and a script folder of one name fold together. */
  collapsed: ReadonlySet<string>;
  toggleCollapsed: (folder: string) => void;
}

/** What each list keeps for itself across tab switches. */
export interface PerListState {
  search: string;
  setSearch: (search: string) => void;
  order: readonly string[];
  setOrder: (order: readonly string[]) => void;
}

export function useSharedListState(): SharedListState {
  const [rename, setRename] = useState<RenameState | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const toggleCollapsed = useCallback((folder: string) => {
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (!next.delete(folder)) next.add(folder);
      return next;
    });
  }, []);
  return { rename, setRename, menu, setMenu, collapsed, toggleCollapsed };
}

export function usePerListState(): PerListState {
  const [search, setSearch] = useState('');
  const [order, setOrder] = useState<readonly string[]>([]);
  return { search, setSearch, order, setOrder };
}
