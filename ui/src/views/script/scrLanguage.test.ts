import { StringStream } from '@codemirror/language';
import { describe, expect, it } from 'vitest';
import table from '../../../../src/script/language.json';
import { SCR_KEYWORDS, scrToken } from './scrLanguage';

// The line as the highlighter cuts it: styled tokens as "type:text", unstyled runs trimmed.
function tokens(line: string): string[] {
  const stream = new StringStream(line, 4, 2);
  const out: { type: string | null; text: string }[] = [];
  while (!stream.eol()) {
    const start = stream.pos;
    const type = scrToken(stream);
    const text = line.slice(start, stream.pos);
    const last = out[out.length - 1];
    if (!type && last && !last.type) last.text += text;
    else out.push({ type, text });
  }
  return out.map((t) => (t.type ? `${t.type}:${t.text}` : t.text.trim())).filter((t) => t !== '');
}

describe('the script highlighter', () => {
  it.each([
    ['WAIT 500', ['keyword:WAIT', 'number:500']],
    ['wait 5', ['keyword:wait', 'number:5']],
    ['Wait 5', ['keyword:Wait', 'number:5']],
    ['  KEY ENTER', ['keyword:KEY', 'atom:ENTER']],
    ['CLICK left DOUBLE', ['keyword:CLICK', 'atom:left', 'atom:DOUBLE']],
    ['# a comment', ['comment:# a comment']],
    ['KEY A # not for the language', ['keyword:KEY', 'atom:A', 'comment:# not for the language']],
    ['IF $x >= 10', ['keyword:IF', 'variableName:$x', 'operator:>=', 'number:10']],
    ['FIND_IMAGE btn $px1_b $py', ['keyword:FIND_IMAGE', 'atom:btn', 'variableName:$px1_b', 'variableName:$py']],
    ['SET $ 1', ['keyword:SET', 'variableName:$', 'number:1']],
    ['MOUSE_MOVE -10 20', ['keyword:MOUSE_MOVE', 'number:-10', 'number:20']],
    ['SET x 1.5.2', ['keyword:SET', 'atom:x', 'number:1.5', '.', 'number:2']],
    ['WAIT 500ms', ['keyword:WAIT', 'number:500', 'atom:ms']],
    ['IF a == 1', ['keyword:IF', 'atom:a', 'operator:==', 'number:1']],
    ['IF a != 1', ['keyword:IF', 'atom:a', 'operator:!=', 'number:1']],
    ['IF a <= 1', ['keyword:IF', 'atom:a', 'operator:<=', 'number:1']],
    ['IF a < 1', ['keyword:IF', 'atom:a', 'operator:<', 'number:1']],
    ['a = b ! c', ['atom:a', '=', 'atom:b', '!', 'atom:c']],
    ['TYPE こんにちは', ['keyword:TYPE', 'こんにちは']],
    ['endtry', ['keyword:endtry']],
    ['GOTO 5', ['atom:GOTO', 'number:5']],
  ])('%j', (line, expected) => {
    expect(tokens(line)).toEqual(expected);
  });

  it("knows each of the table's command keywords and block words, once", () => {
    const words = table.commands.flatMap((c: { keyword: string; block?: string[] }) => [c.keyword, ...(c.block ?? [])]);
    expect([...SCR_KEYWORDS].sort()).toEqual([...new Set(words)].sort());
    expect(new Set(SCR_KEYWORDS).size).toBe(SCR_KEYWORDS.length);
  });
});
