import { describe, expect, it } from 'vitest';
import { defaultMacroName, defaultScriptName } from './defaultNames';

describe('default names', () => {
  const at = new Date(2025, 0, 15, 14, 30, 5);
  it.each([
    ['ja', defaultMacroName, 'マクロ_2025115143005'],
    ['en', defaultMacroName, 'Macro_115202523005PM'],
    ['de', defaultMacroName, 'Macro_115202523005PM'],
    ['ja', defaultScriptName, 'スクリプト_2025115'],
    ['en', defaultScriptName, 'Script_1152025'],
  ])('%s %o', (lang, fn, expected) => {
    expect(fn(lang, at)).toBe(expected);
  });
});
