import type { TKey } from '../i18n/types';
import { isHexColour } from './prefs';

export interface ThemePreset {
  id: string;
  nameKey: TKey;
  /** Swatch colour of the theme picker. */
  preview: string;
  /** What the browser's own parts (select menus, scroll bars, form controls) are drawn for. */
  scheme: 'dark' | 'light';
  vars: Record<string, string>;
}

export interface Accent {
  id: string;
  nameKey: TKey;
  h: number;
  s: string;
  l: string;
}

function preset(
  id: string,
  nameKey: TKey,
  [bgApp, bgPanel, bgCard, bgHover]: [string, string, string, string],
  [border, borderStrong, borderSubtle]: [string, string, string],
  [text1, text2, text3]: [string, string, string],
  extra: Record<string, string> = {},
  scheme: 'dark' | 'light' = 'dark',
): ThemePreset {
  return {
    id,
    nameKey,
    preview: bgApp,
    scheme,
    vars: {
      '--bg-app': bgApp,
      '--bg-panel': bgPanel,
      '--bg-card': bgCard,
      '--bg-hover': bgHover,
      '--border': border,
      '--border-strong': borderStrong,
      '--border-subtle': borderSubtle,
      '--text-1': text1,
      '--text-2': text2,
      '--text-3': text3,
      ...extra,
    },
  };
}

/** The first preset is the fallback for an unknown id. */
export const THEME_PRESETS: readonly ThemePreset[] = [
  preset(
    'dark',
    'theme.preset_dark',
    ['#0d1117', '#131920', '#1a2030', '#212840'],
    ['rgba(255,255,255,0.07)', 'rgba(255,255,255,0.14)', 'rgba(255,255,255,0.03)'],
    ['#e2e8f4', '#8892a4', '#55617a'],
  ),
  preset(
    'oled',
    'theme.preset_oled',
    ['#000000', '#080808', '#101010', '#1c1c1c'],
    ['rgba(255,255,255,0.09)', 'rgba(255,255,255,0.17)', 'rgba(255,255,255,0.03)'],
    ['#f0f0f0', '#808080', '#404040'],
  ),
  preset(
    'warm',
    'theme.preset_warm',
    ['#100d09', '#181410', '#201a14', '#28201a'],
    ['rgba(255,230,180,0.07)', 'rgba(255,230,180,0.14)', 'rgba(255,230,180,0.03)'],
    ['#f0e4d0', '#9a8878', '#60504a'],
  ),
  preset(
    'cool',
    'theme.preset_cool',
    ['#08101c', '#0d1828', '#132030', '#192840'],
    ['rgba(160,200,255,0.07)', 'rgba(160,200,255,0.15)', 'rgba(160,200,255,0.03)'],
    ['#d0e4ff', '#7088aa', '#405068'],
  ),
  preset(
    'charcoal',
    'theme.preset_charcoal',
    ['#1a1a1a', '#222222', '#2c2c2c', '#363636'],
    ['rgba(255,255,255,0.09)', 'rgba(255,255,255,0.17)', 'rgba(255,255,255,0.03)'],
    ['#e8e8e8', '#909090', '#585858'],
  ),
  preset(
    'forest',
    'theme.preset_forest',
    ['#0a1008', '#101808', '#182010', '#202a18'],
    ['rgba(180,255,160,0.07)', 'rgba(180,255,160,0.14)', 'rgba(180,255,160,0.03)'],
    ['#d0f0c0', '#7a9878', '#4a6048'],
  ),
  // Light backgrounds turn the accent variants into light fills with dark text.
  preset(
    'light',
    'theme.preset_light',
    ['#f0f2f5', '#ffffff', '#e6eaf2', '#d8dde8'],
    ['rgba(0,0,0,0.08)', 'rgba(0,0,0,0.16)', 'rgba(0,0,0,0.03)'],
    ['#1a2030', '#50607a', '#8090a8'],
    {
      '--accent-dim': 'hsl(var(--accent-h), 70%, 90%)',
      '--accent-text': 'hsl(var(--accent-h), 80%, 28%)',
      '--accent-border': 'hsl(var(--accent-h), 60%, 55%)',
    },
    'light',
  ),
];

/** The first accent is the fallback for an unknown id and equals the style sheet's default. */
export const ACCENTS: readonly Accent[] = [
  { id: 'indigo', nameKey: 'theme.accent_indigo', h: 239, s: '84%', l: '67%' },
  { id: 'violet', nameKey: 'theme.accent_violet', h: 262, s: '83%', l: '60%' },
  { id: 'blue', nameKey: 'theme.accent_blue', h: 217, s: '91%', l: '60%' },
  { id: 'cyan', nameKey: 'theme.accent_cyan', h: 188, s: '86%', l: '45%' },
  { id: 'emerald', nameKey: 'theme.accent_emerald', h: 152, s: '69%', l: '42%' },
  { id: 'lime', nameKey: 'theme.accent_lime', h: 84, s: '80%', l: '44%' },
  { id: 'amber', nameKey: 'theme.accent_amber', h: 38, s: '92%', l: '50%' },
  { id: 'orange', nameKey: 'theme.accent_orange', h: 24, s: '95%', l: '53%' },
  { id: 'rose', nameKey: 'theme.accent_rose', h: 347, s: '77%', l: '60%' },
  { id: 'pink', nameKey: 'theme.accent_pink', h: 322, s: '75%', l: '62%' },
];

export function findPreset(id: string): ThemePreset {
  return THEME_PRESETS.find((p) => p.id === id) ?? THEME_PRESETS[0]!;
}

export function findAccent(id: string): Accent {
  return ACCENTS.find((a) => a.id === id) ?? ACCENTS[0]!;
}

/** Default strengths of the secondary and tertiary text, in percent of the way from the background. */
export const DEFAULT_DIM2 = 55;
export const DEFAULT_DIM3 = 33;

/**
 * Mixes two "#RRGGBB" colours: each channel is a × ratio + b × (1 − ratio), rounded half up.
 * Gives "rgb(r,g,b)".
 */
export function mixHexColors(a: string, b: string, ratio: number): string {
  const channel = (hex: string, i: number) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  // The tiny bias keeps an exact half from rounding down through binary fractions (0.55 × 255).
  const parts = [0, 1, 2].map((i) => Math.floor(channel(a, i) * ratio + channel(b, i) * (1 - ratio) + 0.5 + 1e-9));
  return `rgb(${parts.join(',')})`;
}

function root(): CSSStyleDeclaration {
  return document.documentElement.style;
}

const ACCENT_VARIANTS = ['--accent-dim', '--accent-text', '--accent-border'] as const;

export function applyAccent(accent: Accent): void {
  const style = root();
  style.setProperty('--accent-h', String(accent.h));
  style.setProperty('--accent-s', accent.s);
  style.setProperty('--accent-l', accent.l);
}

export function applyThemePreset(p: ThemePreset): void {
  const style = root();
  // Clearing first lets a preset without its own variants fall back to the style sheet's.
  for (const name of ACCENT_VARIANTS) style.removeProperty(name);
  for (const [name, value] of Object.entries(p.vars)) style.setProperty(name, value);
  style.setProperty('color-scheme', p.scheme);
}

export function applyTextColors(customText1: string, dim2: number | null, dim3: number | null, presetId: string): void {
  const p = findPreset(presetId);
  const presetText1 = p.vars['--text-1']!;
  const background = p.vars['--bg-app']!;
  const base = customText1 !== '' ? customText1 : presetText1;
  // Only two full "#RRGGBB" colours can be mixed; anything else keeps the preset's colours.
  const mixable = isHexColour(base) && isHexColour(background);
  const style = root();
  style.setProperty('--text-1', base);
  const dimmed = (dim: number | null, fallback: number, presetVar: string) =>
    (customText1 !== '' || dim !== null) && mixable
      ? mixHexColors(base, background, (dim ?? fallback) / 100)
      : p.vars[presetVar]!;
  style.setProperty('--text-2', dimmed(dim2, DEFAULT_DIM2, '--text-2'));
  style.setProperty('--text-3', dimmed(dim3, DEFAULT_DIM3, '--text-3'));
}

export interface ButtonColors {
  record: string;
  play: string;
  execute: string;
  newScript: string;
}

const BUTTON_VARS: Record<keyof ButtonColors, string> = {
  record: '--btn-record',
  play: '--btn-play',
  execute: '--btn-execute',
  newScript: '--btn-new-script',
};

/** An empty colour removes its property, so that button follows the accent again. */
export function applyButtonColors(colors: ButtonColors): void {
  const style = root();
  for (const [which, name] of Object.entries(BUTTON_VARS) as [keyof ButtonColors, string][]) {
    const colour = colors[which];
    if (colour !== '') style.setProperty(name, colour);
    else style.removeProperty(name);
  }
}
