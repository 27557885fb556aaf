import { describe, expect, it } from 'vitest';
import { findRunningLine } from './runningLine';

const lines = (...l: string[]) => l.join('\n');

describe('the running line of a script', () => {
  const loopThenKey = lines('LOOP 3', '  KEY TAB', 'END', '# comment', '', 'KEY A');
  const ifElse = lines('IF x > 1', '  KEY A', 'ELSE', '  KEY B', 'ENDIF', 'WAIT 10');
  const nested = lines(
    'TRY',
    '  LOOP 2',
    '    IF x > 0',
    '      KEY A',
    '    ENDIF',
    '  END',
    'CATCH e',
    'ENDTRY',
    'KEY B',
  );

  it.each([
    ['a block and a command after comment and blank lines', loopThenKey, [0, 5, -1]],
    ['IF with ELSE: ELSE is never lit', ifElse, [0, 5, -1]],
    ['block words in lower case', lines('loop 2', '  key a', 'end', 'wait 5'), [0, 3, -1]],
    [
      'an indented comment is skipped, a later # is part of a command',
      lines('  # note', 'KEY A # x', 'WAIT 1'),
      [1, 2, -1],
    ],
    ['nested blocks: only the outermost opening line', nested, [0, 8, -1]],
    ['CRLF text', 'WAIT 1\r\nWAIT 2\r\n', [0, 1, -1]],
    ['an empty text', '', [-1]],
  ])('%s', (_name, text, expected) => {
    expect(expected.map((_, step) => findRunningLine(text, step))).toEqual(expected);
  });
});
