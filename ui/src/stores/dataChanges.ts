import type { DataStore } from '../bridge/types';
import { useAppStore } from './appStore';

const state = () => useAppStore.getState();

const refresh: Record<DataStore, () => Promise<void>> = {
  macros: () => state().refreshItems('macro'),
  scripts: () => state().refreshItems('script'),
  schedules: () => state().loadSchedules(),
  images: async () => useAppStore.setState((s) => ({ imagesVersion: s.imagesVersion + 1 })),
};

// Per store: whether another notice came while its reload was on its way. A burst of notices (an
// agent's many saves, an import) gives one reload on the way and one after it, never one each.
const inFlight = new Map<DataStore, boolean>();

/** Follows the native side's notice that a store changed, whoever changed it. */
export async function followDataChange(store: DataStore): Promise<void> {
  if (!Object.prototype.hasOwnProperty.call(refresh, store)) return;
  if (inFlight.has(store)) {
    inFlight.set(store, true);
    return;
  }
  try {
    do {
      inFlight.set(store, false);
      try {
        await refresh[store]();
      } catch (e) {
        console.warn(`data_changed ${store}: reload failed:`, e);
      }
    } while (inFlight.get(store));
  } finally {
    inFlight.delete(store);
  }
}
