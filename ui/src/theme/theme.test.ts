import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { resetStores } from '../test/resetStores';
import { PANE_SIZES, readPaneSize, writePaneSize } from './prefs';
import { ACCENTS, THEME_PRESETS, mixHexColors } from './themes';
import { useThemeStore } from './themeStore';

const rootVar = (name: string) => document.documentElement.style.getPropertyValue(name);
const theme = () => useThemeStore.getState();

/** Starts a page with these keys in local storage. */
function startWith(stored: Record<string, string>) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  resetStores();
  theme().applyTheme();
}

describe('mixHexColors', () => {
  it.each([
    ['#e2e8f4', '#0d1117', 1, 'rgb(226,232,244)'],
    ['#e2e8f4', '#0d1117', 0, 'rgb(13,17,23)'],
    ['#e2e8f4', '#0d1117', 0.55, 'rgb(130,135,145)'],
    ['#e2e8f4', '#0d1117', 0.33, 'rgb(83,88,96)'],
    ['#ff0000', '#000000', 0.55, 'rgb(140,0,0)'],
    // 255 × 0.5 = 127.5: halves go up
    ['#FFFFFF', '#000000', 0.5, 'rgb(128,128,128)'],
    ['#010305', '#000000', 0.5, 'rgb(1,2,3)'],
    // 1 × 0.55 + 11 × 0.45 = 5.5, which binary fractions put just below the half
    ['#010101', '#0b0b0b', 0.55, 'rgb(6,6,6)'],
  ])('%s and %s at %s give %s', (a, b, ratio, mixed) => {
    expect(mixHexColors(a, b, ratio)).toBe(mixed);
  });
});

describe('the style sheet', () => {
  const css = readFileSync(resolve(__dirname, '../index.css'), 'utf8');
  const declared = (name: string) => {
    const m = css.match(new RegExp(`^\\s*${name}:\\s*([^;]+);`, 'm'));
    return m?.[1]?.replace(/\s+/g, '').replace(/\b0\./g, '.');
  };
  const norm = (v: string) => v.replace(/\s+/g, '').replace(/\b0\./g, '.');

  // With nothing stored the page looks like "dark" with "indigo" before and after applyTheme.
  it('declares the first preset and the first accent as its defaults', () => {
    for (const [name, value] of Object.entries(THEME_PRESETS[0]!.vars)) {
      expect(declared(name), name).toBe(norm(value));
    }
    expect(declared('--accent-h')).toBe(String(ACCENTS[0]!.h));
    expect(declared('--accent-s')).toBe(ACCENTS[0]!.s);
    expect(declared('--accent-l')).toBe(ACCENTS[0]!.l);
    expect(declared('color-scheme')).toBe(THEME_PRESETS[0]!.scheme);
  });
});

describe('ThemeStore', () => {
  it('applies "dark" and "indigo" when nothing is stored', () => {
    startWith({});
    expect(theme()).toMatchObject({ themeId: 'dark', accentId: 'indigo', customText1: '', dim2: null });
    expect([rootVar('--bg-app'), rootVar('--text-2'), rootVar('--accent-h')]).toEqual(['#0d1117', '#8892a4', '239']);
  });

  it('sets the accent variants only in "light" and brings the defaults back after it', () => {
    startWith({});
    theme().setTheme('light');
    expect(rootVar('--accent-dim')).toBe('hsl(var(--accent-h), 70%, 90%)');
    expect(rootVar('--bg-panel')).toBe('#ffffff');
    theme().setTheme('forest');
    expect([rootVar('--accent-dim'), rootVar('--accent-text'), rootVar('--accent-border')]).toEqual(['', '', '']);
    expect(rootVar('--bg-panel')).toBe('#101808');
    expect(localStorage.getItem('velistra_theme_preset')).toBe('forest');
  });

  it('has the native menus and scroll bars drawn light only in "light"', () => {
    startWith({});
    expect(rootVar('color-scheme')).toBe('dark');
    theme().setTheme('light');
    expect(rootVar('color-scheme')).toBe('light');
    theme().setTheme('oled');
    expect(rootVar('color-scheme')).toBe('dark');
  });

  it('falls back to the first preset and accent for ids that no longer exist, keeping the stored ids', () => {
    startWith({ velistra_theme_preset: 'sepia', velistra_theme_accent: 'teal' });
    expect(rootVar('--bg-app')).toBe('#0d1117');
    expect([rootVar('--accent-h'), rootVar('--accent-s'), rootVar('--accent-l')]).toEqual(['239', '84%', '67%']);
    expect(theme()).toMatchObject({ themeId: 'sepia', accentId: 'teal' });
    expect(localStorage.getItem('velistra_theme_preset')).toBe('sepia');
  });

  it('sets the accent as hue, saturation and lightness', () => {
    startWith({});
    theme().setAccent('rose');
    expect([rootVar('--accent-h'), rootVar('--accent-s'), rootVar('--accent-l')]).toEqual(['347', '77%', '60%']);
    expect(localStorage.getItem('velistra_theme_accent')).toBe('rose');
  });

  it('dims a custom text colour towards the background, and falls back step by step', () => {
    startWith({});
    theme().setTextColor('#ff0000');
    expect([rootVar('--text-1'), rootVar('--text-2'), rootVar('--text-3')]).toEqual([
      '#ff0000',
      mixHexColors('#ff0000', '#0d1117', 0.55),
      mixHexColors('#ff0000', '#0d1117', 0.33),
    ]);
    theme().setDim2(100);
    theme().setDim3(0);
    expect([rootVar('--text-2'), rootVar('--text-3')]).toEqual(['rgb(255,0,0)', 'rgb(13,17,23)']);
    // Without the custom colour a strength mixes the preset's own primary text colour.
    theme().setTextColor('');
    expect([rootVar('--text-1'), rootVar('--text-2')]).toEqual(['#e2e8f4', 'rgb(226,232,244)']);
    theme().setDim2(null);
    theme().setDim3(null);
    expect([rootVar('--text-2'), rootVar('--text-3')]).toEqual(['#8892a4', '#55617a']);
    expect(localStorage.getItem('velistra_text1')).toBeNull();
    expect(localStorage.getItem('velistra_text_dim2')).toBeNull();
  });

  it('keeps the text colours when the preset changes', () => {
    startWith({ velistra_text1: '#ffffff', velistra_text_dim2: '50' });
    theme().setTheme('light');
    expect(rootVar('--text-2')).toBe(mixHexColors('#ffffff', '#f0f2f5', 0.5));
  });

  it('lets a cleared button colour follow the accent while the others keep theirs', () => {
    startWith({});
    theme().setRecordColor('#112233');
    theme().setPlayColor('#445566');
    theme().setExecuteColor('#778899');
    theme().setRecordColor('');
    expect([
      rootVar('--btn-record'),
      rootVar('--btn-play'),
      rootVar('--btn-execute'),
      rootVar('--btn-new-script'),
    ]).toEqual(['', '#445566', '#778899', '']);
    expect(localStorage.getItem('velistra_btn_record')).toBeNull();
    expect(localStorage.getItem('velistra_btn_play')).toBe('#445566');
  });

  it.each([
    ['velistra_text1', '#A0b1C2', 'customText1', '#A0b1C2'],
    ['velistra_text1', '#abc', 'customText1', ''],
    ['velistra_text1', 'red', 'customText1', ''],
    ['velistra_btn_new_script', 'url(x)', 'newScriptColor', ''],
    ['velistra_btn_play', '#00ff00', 'playColor', '#00ff00'],
    ['velistra_text_dim2', '42.5', 'dim2', 42.5],
    ['velistra_text_dim2', 'abc', 'dim2', null],
    ['velistra_text_dim3', '', 'dim3', null],
    ['velistra_text_dim3', 'Infinity', 'dim3', null],
  ] as const)('reads %s = %j back as %s %j', (key, stored, field, value) => {
    startWith({ [key]: stored });
    expect(theme()[field]).toBe(value);
  });

  it('applies no unreadable stored colour', () => {
    startWith({ velistra_text1: 'nonsense', velistra_btn_record: 'nonsense' });
    expect([rootVar('--text-1'), rootVar('--text-2'), rootVar('--btn-record')]).toEqual(['#e2e8f4', '#8892a4', '']);
  });
});

describe('pane sizes', () => {
  it.each([
    [null, 224],
    ['300', 300],
    ['500', 400],
    ['100', 160],
    ['250.6', 251],
    ['abc', 224],
    ['', 224],
  ])('reads a stored sidebar width of %j as %d', (stored, width) => {
    if (stored !== null) localStorage.setItem('velistra_sidebar_width', stored);
    expect(readPaneSize(PANE_SIZES.sidebarWidth)).toBe(width);
  });

  it('stores a width clamped to its limits', () => {
    expect(writePaneSize(PANE_SIZES.refWidth, 900)).toBe(520);
    expect(localStorage.getItem('velistra_ref_width')).toBe('520');
  });
});
