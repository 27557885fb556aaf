import { expect, it } from 'vitest';
import reference from './reference.examples.json';

it('the reference describes the Linux program: no Windows wording, paths or programs', () => {
  const text = JSON.stringify(reference);
  for (const gone of ['Windows', 'toast', 'トースト', 'C:/', 'C:\\\\', 'Notepad', 'メモ帳'])
    expect(text).not.toContain(gone);
  expect(text).toContain('READ_FILE /home/user/data.txt content');
});
