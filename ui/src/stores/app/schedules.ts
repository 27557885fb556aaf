import type { StateCreator } from 'zustand';
import * as cmd from '../../bridge/commands';
import type { AppStore } from '../appStore';
import type { CreateScheduleInput, Schedule } from '../../bridge/types';
import { thenReload } from './library';

export interface SchedulesData {
  schedules: Schedule[];
}

export const initialSchedules: SchedulesData = { schedules: [] };

export interface SchedulesActions {
  loadSchedules(): Promise<void>;
  createSchedule(input: CreateScheduleInput): Promise<void>;
  setScheduleEnabled(id: string, enabled: boolean): Promise<void>;
  deleteSchedule(id: string): Promise<void>;
}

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
