import { translate } from '../i18n';

/**
 * The automatic name of a recording: the prefix and the local date and time as the web view
 * formats it for the language's locale, without "/", ":", blanks and ",". One rule for every
 * path that names a recording by itself.
 */
export function defaultMacroName(lang: string, now: Date = new Date()): string {
  return (
    translate(lang, 'common.macro_name_prefix') +
    now.toLocaleString(translate(lang, 'common.date_locale')).replace(/[/:\s,]/g, '')
  );
}

/** The default name of a new script: the prefix and the local date alone, without "/". */
export function defaultScriptName(lang: string, now: Date = new Date()): string {
  return (
    translate(lang, 'common.script_name_prefix') +
    now.toLocaleDateString(translate(lang, 'common.date_locale')).replace(/\//g, '')
  );
}
