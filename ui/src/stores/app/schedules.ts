import type { StateCreator } from 'zustand';
import * as cmd from '../../bridge/commands';
import type { AppStore, SchedulesActions, SchedulesData } from './types';
import { thenReload } from './library';

export const initialSchedules: SchedulesData = { schedules: [] };

export const createSchedulesSlice: StateCreator<AppStore, [], [], SchedulesActions> = (set) => {
  const reload = async () => {
    set({ schedules: await cmd.listSchedules() });
  };
  return {
    loadSchedules: reload,
    createSchedule: thenReload(cmd.createSchedule, reload),
    setScheduleEnabled: thenReload(cmd.setScheduleEnabled, reload),
    deleteSchedule: thenReload(cmd.deleteSchedule, reload),
  };
};
