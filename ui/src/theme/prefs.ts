/**
 * The UI's own preferences in the web view's local storage, shared by both windows. Every key
 * begins "velistra_"; nothing of the UI goes to the data folder.
 */
export const PREF_KEYS = {
  accent: 'velistra_theme_accent',
  preset: 'velistra_theme_preset',
  text1: 'velistra_text1',
  textDim2: 'velistra_text_dim2',
  textDim3: 'velistra_text_dim3',
  btnRecord: 'velistra_btn_record',
  btnPlay: 'velistra_btn_play',
  btnExecute: 'velistra_btn_execute',
  btnNewScript: 'velistra_btn_new_script',
  lang: 'velistra_lang',
  sidebarWidth: 'velistra_sidebar_width',
  refWidth: 'velistra_ref_width',
  headerHeight: 'velistra_header_height',
  groupMouseMoves: 'velistra_group_mouse_moves',
  helpSeen: 'velistra_help_seen',
  onboarding: 'velistra_onboarding_v1',
  platformSetup: 'velistra_platform_setup_v1',
} as const;

export type PrefKey = (typeof PREF_KEYS)[keyof typeof PREF_KEYS];

/** Default and limits of the stored pane sizes, in pixels. */
export const PANE_SIZES = {
  sidebarWidth: { key: PREF_KEYS.sidebarWidth, initial: 224, min: 160, max: 400 },
  refWidth: { key: PREF_KEYS.refWidth, initial: 256, min: 160, max: 520 },
  headerHeight: { key: PREF_KEYS.headerHeight, initial: 96, min: 64, max: 280 },
} as const;

export type PaneSize = (typeof PANE_SIZES)[keyof typeof PANE_SIZES];

// A web view with storage switched off throws on access; the UI then keeps its defaults.
export function readPref(key: PrefKey): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePref(key: PrefKey, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    /* not stored; the value still holds for this page */
  }
}

export function removePref(key: PrefKey): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    /* nothing stored to remove */
  }
}

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

/** Whether a text is a colour of the form "#RRGGBB". */
export function isHexColour(text: string): boolean {
  return HEX_COLOUR.test(text);
}

/** A stored colour, or "" when none is stored or the text is no "#RRGGBB" colour. */
export function readColourPref(key: PrefKey): string {
  const text = readPref(key);
  return text !== null && isHexColour(text) ? text : '';
}

/** A finite decimal number, or null for a missing, empty or unreadable text. */
export function parseFiniteNumber(text: string | null): number | null {
  if (text === null || text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export function readNumberPref(key: PrefKey): number | null {
  return parseFiniteNumber(readPref(key));
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** A stored pane size as a whole number within its limits, or its default when none is readable. */
export function readPaneSize(size: PaneSize): number {
  const n = readNumberPref(size.key);
  return n === null ? size.initial : clamp(Math.round(n), size.min, size.max);
}

/** Clamps a pane size, stores it as decimal text and returns the value kept. */
export function writePaneSize(size: PaneSize, value: number): number {
  const kept = Number.isFinite(value) ? clamp(Math.round(value), size.min, size.max) : size.initial;
  writePref(size.key, String(kept));
  return kept;
}
