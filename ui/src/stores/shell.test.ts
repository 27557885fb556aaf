import { expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { checkForUpdate, isNewerVersion, PROGRAM_VERSION } from './shell';

it.each([
  ['0.10.0', '0.9.9', true],
  ['0.9.10', '0.9.9', true],
  ['1.0.0', '0.9.9', true],
  ['v1.0.0', '0.9.9', true],
  ['0.9.9', '0.9.9', false],
  ['0.9.8', '0.9.9', false],
  ['0.9.9-beta.1', '0.9.9', false], // a pre-release comes before its release
  ['1.0.0-rc.2', '1.0.0-rc.1', true],
  ['1.0.0-rc.10', '1.0.0-rc.9', true],
  ['1.0.0-rc.1', '1.0.0-rc', true],
  ['1.0.0-alpha', '1.0.0-1', true], // named identifiers come after numbers
  ['1.0.0+build.5', '1.0.0', false], // build data does not count
  ['1.0', '0.9.9', false], // not a version: nothing offered
  ['', '0.9.9', false],
])('%j is newer than %j: %s', (offered, current, expected) => {
  expect(isNewerVersion(offered, current)).toBe(expected);
});

it('offers only a version newer than the program', async () => {
  expect(PROGRAM_VERSION).toBe('0.9.9');
  const bridge = installFakeBridge();
  const offers = [null, { version: '0.9.9', body: null, date: null }, { version: '0.10.0', body: 'n', date: null }];
  const answers = [];
  for (const offer of offers) {
    bridge.answerOp('updater:check', offer);
    answers.push(await checkForUpdate());
  }
  expect(answers).toEqual([null, null, offers[2]]);
});
