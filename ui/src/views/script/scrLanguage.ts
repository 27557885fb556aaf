// The script language for the code editor: a line-by-line tokenizer whose token names are the
// highlighting tags of the editor's dark theme.
import { StreamLanguage, type StringStream } from '@codemirror/language';
import keywords from './scrKeywords.json';

/** The command keywords of the language and its block words, as src/script/language.json lists them. */
export const SCR_KEYWORDS: readonly string[] = keywords;

const KEYWORDS = new Set(SCR_KEYWORDS);

export type ScrToken = 'comment' | 'number' | 'variableName' | 'keyword' | 'atom' | 'operator';

/** Reads one token at the stream's position; null for an unstyled character. */
export function scrToken(stream: StringStream): ScrToken | null {
  if (stream.sol() && stream.eatSpace()) return null;
  if (stream.peek() === '#') {
    stream.skipToEnd();
    return 'comment';
  }
  if (stream.match(/^-?\d+(?:\.\d+)?/)) return 'number';
  if (stream.match(/^\$[A-Za-z0-9_]*/)) return 'variableName';
  const word = stream.match(/^[A-Za-z_][A-Za-z0-9_]*/);
  if (word) return KEYWORDS.has((word as RegExpMatchArray)[0].toUpperCase()) ? 'keyword' : 'atom';
  if (stream.match(/^(?:>=|<=|==|!=|>|<)/)) return 'operator';
  stream.next();
  return null;
}

export const scrLanguage = StreamLanguage.define<null>({
  name: 'scr',
  startState: () => null,
  token: (stream) => scrToken(stream),
  languageData: { commentTokens: { line: '#' } },
});
