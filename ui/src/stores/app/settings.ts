import type { StateCreator } from 'zustand';
import * as cmd from '../../bridge/commands';
import type { AppStore, SettingsActions, SettingsData } from './types';
import type { AppSettings } from '../../bridge/types';
import { thenReload } from './library';

export const DEFAULT_SETTINGS: AppSettings = {
  record_hotkey: 'F9',
  play_hotkey: 'F5',
  pause_hotkey: 'F6',
  find_image_threshold: 0.85,
  mouse_move_interval_ms: 0,
  use_relative_coords: false,
  mcp_port: 39000,
};

export const initialSettings: SettingsData = { settings: DEFAULT_SETTINGS, capturingHotkey: false };

export const createSettingsSlice: StateCreator<AppStore, [], [], SettingsActions> = (set) => {
  const reload = async () => {
    set({ settings: await cmd.getSettings() });
  };
  return {
    loadSettings: reload,
    setRecordHotkey: thenReload(cmd.setRecordHotkey, reload),
    setPlayHotkey: thenReload(cmd.setPlayHotkey, reload),
    setPauseHotkey: thenReload(cmd.setPauseHotkey, reload),
    setRelativeCoordsMode: thenReload(cmd.setRelativeCoordsMode, reload),
    setMouseMoveInterval: thenReload(cmd.setMouseMoveInterval, reload),
    setFindImageThreshold: thenReload(cmd.setFindImageThreshold, reload),
    async setMcpPort(port) {
      await cmd.setMcpPort(port);
      reload().catch(() => {});
    },
    setCapturingHotkey: (value) => set({ capturingHotkey: value }),
  };
};
