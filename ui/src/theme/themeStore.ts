import { create } from 'zustand';
import {
  PREF_KEYS,
  isHexColour,
  readColourPref,
  readNumberPref,
  readPref,
  removePref,
  writePref,
  type PrefKey,
} from './prefs';
import { applyAccent, applyButtonColors, applyTextColors, applyThemePreset, findAccent, findPreset } from './themes';

export interface ThemeFields {
  accentId: string;
  themeId: string;
  /** "#RRGGBB", or "" for the preset's own primary text colour. */
  customText1: string;
  /** Strength of the secondary text in percent, or null for the default. */
  dim2: number | null;
  dim3: number | null;
  /** "#RRGGBB", or "" for the accent. */
  recordColor: string;
  playColor: string;
  executeColor: string;
  newScriptColor: string;
}

export interface ThemeState extends ThemeFields {
  setAccent(id: string): void;
  setTheme(id: string): void;
  setTextColor(colour: string): void;
  setDim2(value: number | null): void;
  setDim3(value: number | null): void;
  setRecordColor(colour: string): void;
  setPlayColor(colour: string): void;
  setExecuteColor(colour: string): void;
  setNewScriptColor(colour: string): void;
  /** Applies every stored choice to the page: preset, accent, text colours, button colours. */
  applyTheme(): void;
}

/** Reads the stored appearance; unreadable values count as not stored. */
export function readThemeFields(): ThemeFields {
  return {
    accentId: readPref(PREF_KEYS.accent) || 'indigo',
    themeId: readPref(PREF_KEYS.preset) || 'dark',
    customText1: readColourPref(PREF_KEYS.text1),
    dim2: readNumberPref(PREF_KEYS.textDim2),
    dim3: readNumberPref(PREF_KEYS.textDim3),
    recordColor: readColourPref(PREF_KEYS.btnRecord),
    playColor: readColourPref(PREF_KEYS.btnPlay),
    executeColor: readColourPref(PREF_KEYS.btnExecute),
    newScriptColor: readColourPref(PREF_KEYS.btnNewScript),
  };
}

// A colour that is not "#RRGGBB" would not survive a reload, so it counts as none right away.
function storeColour(key: PrefKey, colour: string): string {
  const kept = isHexColour(colour) ? colour : '';
  if (kept) writePref(key, kept);
  else removePref(key);
  return kept;
}

function storeNumber(key: PrefKey, value: number | null): number | null {
  const kept = value !== null && Number.isFinite(value) ? value : null;
  if (kept === null) removePref(key);
  else writePref(key, String(kept));
  return kept;
}

export const useThemeStore = create<ThemeState>()((set, get) => {
  const texts = () => {
    const s = get();
    applyTextColors(s.customText1, s.dim2, s.dim3, s.themeId);
  };
  const buttons = () => {
    const s = get();
    applyButtonColors({
      record: s.recordColor,
      play: s.playColor,
      execute: s.executeColor,
      newScript: s.newScriptColor,
    });
  };
  const buttonSetter =
    (key: PrefKey, field: 'recordColor' | 'playColor' | 'executeColor' | 'newScriptColor') => (colour: string) => {
      set({ [field]: storeColour(key, colour) });
      buttons();
    };

  return {
    ...readThemeFields(),
    setAccent(id) {
      writePref(PREF_KEYS.accent, id);
      set({ accentId: id });
      applyAccent(findAccent(id));
    },
    setTheme(id) {
      writePref(PREF_KEYS.preset, id);
      set({ themeId: id });
      applyThemePreset(findPreset(id));
      texts();
      buttons();
    },
    setTextColor(colour) {
      set({ customText1: storeColour(PREF_KEYS.text1, colour) });
      texts();
    },
    setDim2(value) {
      set({ dim2: storeNumber(PREF_KEYS.textDim2, value) });
      texts();
    },
    setDim3(value) {
      set({ dim3: storeNumber(PREF_KEYS.textDim3, value) });
      texts();
    },
    setRecordColor: buttonSetter(PREF_KEYS.btnRecord, 'recordColor'),
    setPlayColor: buttonSetter(PREF_KEYS.btnPlay, 'playColor'),
    setExecuteColor: buttonSetter(PREF_KEYS.btnExecute, 'executeColor'),
    setNewScriptColor: buttonSetter(PREF_KEYS.btnNewScript, 'newScriptColor'),
    applyTheme() {
      const s = get();
      applyThemePreset(findPreset(s.themeId));
      applyAccent(findAccent(s.accentId));
      texts();
      buttons();
    },
  };
});
