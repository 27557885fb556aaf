// The command reference shown beside the script editor. Its text lives in a JSON file so that the
// native test suite can run every example through the script parser.
import data from './reference.examples.json';

export interface ReferenceEntry {
  /** The syntax line. */
  cmd: string;
  desc: string;
  /** Script text; indented lines begin with two spaces. */
  example: string;
}

export const REFERENCE_EN: readonly ReferenceEntry[] = data.en;
export const REFERENCE_JA: readonly ReferenceEntry[] = data.ja;
export const REFERENCE_KEY_NAMES: readonly string[] = data.keyNames;

export function referenceFor(lang: string): readonly ReferenceEntry[] {
  return lang === 'ja' ? REFERENCE_JA : REFERENCE_EN;
}
