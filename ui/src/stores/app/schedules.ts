import type { StateCreator } from 'zustand';
import * as cmd from '../../bridge/commands';
import type { AppStore, SchedulesActions, SchedulesData } from './types';

export const initialSchedules: SchedulesData = { schedules: [], scheduleFailures: {}, scheduleNotice: null };

export const createSchedulesSlice: StateCreator<AppStore, [], [], SchedulesActions> = (set) => {
  const reload = async () => {
    set({ schedules: await cmd.listSchedules() });
  };
  // A schedule that starts, or that the user switches or deletes, no longer shows its last failure.
  const forget = (id: string) =>
    set((s) => {
      if (!(id in s.scheduleFailures) && s.scheduleNotice?.schedule_id !== id) return s;
      const rest = { ...s.scheduleFailures };
      delete rest[id];
      return { scheduleFailures: rest, scheduleNotice: s.scheduleNotice?.schedule_id === id ? null : s.scheduleNotice };
    });
  const thenForget =
    <A extends [string, ...unknown[]]>(send: (...args: A) => Promise<unknown>) =>
    async (...args: A) => {
      await send(...args);
      forget(args[0]);
      await reload();
    };
  return {
    loadSchedules: reload,
    createSchedule: async (input) => {
      await cmd.createSchedule(input);
      await reload();
    },
    setScheduleEnabled: thenForget(cmd.setScheduleEnabled),
    deleteSchedule: thenForget(cmd.deleteSchedule),
    scheduleFailed: (failure) =>
      set((s) => ({
        scheduleFailures: { ...s.scheduleFailures, [failure.schedule_id]: failure },
        scheduleNotice: failure,
      })),
    scheduleStarted: forget,
    dismissScheduleNotice: () => set({ scheduleNotice: null }),
  };
};
