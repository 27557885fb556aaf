// The script language for the code editor: a line-by-line tokenizer whose token names are the
// highlighting tags of the editor's dark theme.
import { StreamLanguage, type StringStream } from '@codemirror/language';

/** The command keywords of the language and its five block words, exactly these. */
export const SCR_KEYWORDS: readonly string[] = [
  'WAIT',
  'KEY',
  'KEY_DOWN',
  'KEY_UP',
  'TYPE',
  'TYPE_VAR',
  'MOUSE_MOVE',
  'MOUSE_MOVE_VAR',
  'CLICK',
  'MOUSE_DOWN',
  'MOUSE_UP',
  'SCROLL',
  'LOOP',
  'END',
  'BREAK',
  'SET',
  'ADD',
  'SUB',
  'MUL',
  'DIV',
  'IF',
  'ELSE',
  'ENDIF',
  'CLIP_SET',
  'CLIP_GET',
  'WIN_FOCUS',
  'WIN_MINIMIZE',
  'WIN_MAXIMIZE',
  'WIN_RESTORE',
  'WIN_CLOSE',
  'WIN_WAIT',
  'CALL',
  'PLAY',
  'FIND_IMAGE',
  'WAIT_IMAGE',
  'HTTP_GET',
  'HTTP_POST',
  'PRINT',
  'RANDOM',
  'NOTIFY',
  'READ_FILE',
  'WRITE_FILE',
  'PROMPT',
  'STR_LEN',
  'STR_CONTAINS',
  'STR_REPLACE',
  'WAIT_COLOR',
  'GET_COLOR',
  'OCR',
  'ERROR',
  'TRY',
  'CATCH',
  'ENDTRY',
];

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
