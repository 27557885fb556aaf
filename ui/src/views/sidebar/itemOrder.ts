// Display order, search and folder grouping of the sidebar's item lists.

export interface ListItem {
  id: string;
  name: string;
  folder: string | null;
}

/**
 * The display order after the store's list changed: ids that are gone are dropped, new ids go in
 * front in the store's order, the rest keep their places. When nothing was added or dropped the
 * order is returned unchanged (the same array), so a change of the index order alone does not
 * reorder the list.
 */
export function reconcileOrder(order: readonly string[], ids: readonly string[]): readonly string[] {
  const present = new Set(ids);
  const known = new Set(order);
  const added = ids.filter((id) => !known.has(id));
  const kept = order.filter((id) => present.has(id));
  if (added.length === 0 && kept.length === order.length) return order;
  return [...added, ...kept];
}

/** The items in display order; while the order is empty, as the store lists them. */
export function applyOrder<T extends ListItem>(items: readonly T[], order: readonly string[]): T[] {
  if (order.length === 0) return [...items];
  const byId = new Map(items.map((item) => [item.id, item]));
  const out: T[] = [];
  for (const id of order) {
    const item = byId.get(id);
    if (item) out.push(item);
  }
  return out;
}

/** The items whose lower-cased name holds the trimmed, lower-cased query; all for an empty one. */
export function filterItems<T extends ListItem>(items: readonly T[], search: string): T[] {
  const query = search.trim().toLowerCase();
  if (query === '') return [...items];
  return items.filter((item) => item.name.toLowerCase().includes(query));
}

/** Plain UTF-16 code-unit order, not the locale's. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export interface Grouped<T> {
  /** Items without a folder (none or the empty text), in the given order. */
  loose: T[];
  /** One group per folder name, sorted by code units, each with its items in the given order. */
  folders: { name: string; items: T[] }[];
}

export function groupByFolder<T extends ListItem>(items: readonly T[]): Grouped<T> {
  const loose: T[] = [];
  const byFolder = new Map<string, T[]>();
  for (const item of items) {
    if (!item.folder) {
      loose.push(item);
      continue;
    }
    const group = byFolder.get(item.folder);
    if (group) group.push(item);
    else byFolder.set(item.folder, [item]);
  }
  const folders = [...byFolder.keys()].sort(compareCodeUnits).map((name) => ({ name, items: byFolder.get(name)! }));
  return { loose, folders };
}

/** Every folder name that items of this kind use, in the order the list shows them. */
export function folderNames(items: readonly ListItem[]): string[] {
  return groupByFolder(items).folders.map((f) => f.name);
}

/**
 * The order after dropping `source` onto `target`: the source goes to the index the target had
 * before the source was taken out, so a row dragged downwards lands after the target and one
 * dragged upwards before it. Unchanged when either is unknown or both are the same.
 */
export function moveInOrder(order: readonly string[], source: string, target: string): readonly string[] {
  const to = order.indexOf(target);
  if (source === target || to < 0 || !order.includes(source)) return order;
  const out = order.filter((id) => id !== source);
  out.splice(to, 0, source);
  return out;
}
