import { describe, expect, it } from 'vitest';
import { deferred, flush } from '../test/fakeBridge';
import { coalesce, latestOnly } from './answers';

describe('latestOnly', () => {
  it('marks every answer but the newest as stale, failures included', async () => {
    const answers = [deferred<string>(), deferred<string>(), deferred<string>()];
    let n = 0;
    const validate = latestOnly((_text: string) => answers[n++]!.promise);
    const first = validate('a');
    const second = validate('ab');
    const third = validate('abc');
    answers[2]!.resolve('third');
    answers[0]!.resolve('first');
    answers[1]!.reject('second failed');
    expect(await Promise.all([first, second, third])).toEqual([
      { current: false },
      { current: false },
      { current: true, value: 'third' },
    ]);
    const failing = latestOnly(() => Promise.reject('閾値は 0.0〜1.0 の範囲で指定してください'));
    await expect(failing()).rejects.toBe('閾値は 0.0〜1.0 の範囲で指定してください');
  });
});

describe('coalesce', () => {
  it('sends one value at a time and, after each answer, only the newest waiting one', async () => {
    const sent: number[] = [];
    const pending: (() => void)[] = [];
    const errors: unknown[] = [];
    const send = coalesce(
      (v: number) => {
        sent.push(v);
        return new Promise<void>((resolve, reject) => pending.push(v === 3 ? () => reject('no') : resolve));
      },
      (e) => errors.push(e),
    );
    send(1);
    send(2);
    send(3);
    expect(sent).toEqual([1]);
    pending.shift()!();
    await flush();
    expect(sent).toEqual([1, 3]);
    send(4);
    send(5);
    pending.shift()!();
    await flush();
    expect(sent).toEqual([1, 3, 5]);
    expect(errors).toEqual(['no']);
    pending.shift()!();
    await flush();
    send(6);
    expect(sent).toEqual([1, 3, 5, 6]);
  });
});
