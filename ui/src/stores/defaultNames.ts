/** The locale whose date format the default names use. */
function localeFor(lang: string): string {
  return lang === 'ja' ? 'ja-JP' : 'en-US';
}

/**
 * The automatic name of a recording: the prefix and the local date and time as the web view
 * formats it for the language's locale, without "/", ":", blanks and ",". One rule for every
 * path that names a recording by itself.
 */
export function defaultMacroName(lang: string, now: Date = new Date()): string {
  const prefix = lang === 'ja' ? 'マクロ_' : 'Macro_';
  return prefix + now.toLocaleString(localeFor(lang)).replace(/[/:\s,]/g, '');
}

/** The default name of a new script: the prefix and the local date alone, without "/". */
export function defaultScriptName(lang: string, now: Date = new Date()): string {
  const prefix = lang === 'ja' ? 'スクリプト_' : 'Script_';
  return prefix + now.toLocaleDateString(localeFor(lang)).replace(/\//g, '');
}
