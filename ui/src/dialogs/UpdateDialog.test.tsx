import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { downloadPercent, UpdateDialog } from './UpdateDialog';

const OFFER = { version: '1.2.0', body: 'Fixes\n- one', date: null };

/** An updater whose checks answer in turn (the last answer repeats) and whose install waits. */
function updater(...checks: unknown[]) {
  const install = deferred<null>();
  const bridge = installFakeBridge({ holdUntilReady: false })
    .answerOp('updater:check', () => {
      const next = checks.length > 1 ? checks.shift() : checks[0];
      if (next instanceof Error) throw next.message;
      return next;
    })
    .answerOp('updater:download-and-install', () => install.promise);
  return { bridge, install };
}

const ops = (bridge: FakeBridge) => bridge.ops.map((o) => o.name);
const settle = () => act(flush);
const body = () => screen.getByRole('dialog').textContent;
const click = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
};
const progress = (bridge: FakeBridge, payload: unknown) =>
  act(async () => {
    bridge.emit('updater://progress', payload);
  });

async function open(onClose = () => {}) {
  render(<UpdateDialog onClose={onClose} />);
  await settle();
}

describe('check', () => {
  it.each([
    ['nothing offered', [null], 'You are using the latest version.'],
    ['an offer no newer than this program', [{ ...OFFER, version: '0.9.9' }], 'You are using the latest version.'],
    ['an offer', [OFFER], 'New version 1.2.0 is available'],
    ['a failure', [new Error('マニフェストの取得に失敗しました')], 'マニフェストの取得に失敗しました'],
  ])('%s', async (_, checks, text) => {
    updater(...checks);
    await open();
    expect(body()).toContain(text);
  });

  it('shows "checking" until the answer, and checks again on request', async () => {
    const answer = deferred<unknown>();
    const { bridge } = updater(null);
    bridge.answerOp('updater:check', () => answer.promise);
    await open();
    expect(body()).toContain('Checking…');
    await act(async () => answer.resolve(null));
    bridge.answerOp('updater:check', OFFER);
    await click('Check Again');
    expect(body()).toContain('New version 1.2.0 is available');
    expect(ops(bridge)).toEqual(['updater:check', 'updater:check']);
  });

  it('retry after a failed download runs a check, not the download', async () => {
    const { bridge, install } = updater(OFFER);
    await open();
    await click('Download and Install');
    await act(async () => install.reject('署名の検証に失敗しました'));
    expect(body()).toContain('署名の検証に失敗しました');
    bridge.ops.length = 0;
    await click('Retry');
    expect(ops(bridge)).toEqual(['updater:check']);
    expect(body()).toContain('New version 1.2.0 is available');
  });

  it('shows release notes as text, and no notes box without notes', async () => {
    updater({ ...OFFER, body: '<img src=x onerror="alert(1)"><b>bold</b>' });
    const { unmount } = render(<UpdateDialog onClose={() => {}} />);
    await settle();
    const notes = document.querySelector('[data-release-notes]')!;
    expect(notes.textContent).toBe('<img src=x onerror="alert(1)"><b>bold</b>');
    expect(notes.querySelector('img, b')).toBeNull();
    unmount();
    for (const notesBody of [null, '']) {
      updater({ ...OFFER, body: notesBody });
      const view = render(<UpdateDialog onClose={() => {}} />);
      await settle();
      expect(body()).toContain('New version 1.2.0 is available');
      expect(document.querySelector('[data-release-notes]')).toBeNull();
      view.unmount();
    }
  });
});

describe('download and install', () => {
  it('checks again, then follows the progress to "ready" and offers the restart', async () => {
    const { bridge, install } = updater(OFFER);
    await open();
    await click('Download and Install');
    expect(ops(bridge)).toEqual(['updater:check', 'updater:check', 'updater:download-and-install']);
    expect(body()).toContain('New version'); // nothing shown until the download starts
    await progress(bridge, { event: 'Started', contentLength: 1000 });
    expect(body()).toContain('Downloading… 0%');
    await progress(bridge, { event: 'Progress', chunkLength: 334 });
    expect(body()).toContain('Downloading… 33%');
    await progress(bridge, { event: 'Progress', chunkLength: 1 }); // 33.5 rounds up
    expect(body()).toContain('Downloading… 34%');
    expect(screen.getByRole('progressbar').firstElementChild).toHaveStyle({ width: '34%' });
    await progress(bridge, { event: 'Finished' });
    await act(async () => install.resolve(null));
    expect(body()).toContain('Installation complete.');
    await click('Restart');
    expect(ops(bridge).at(-1)).toBe('process:restart');
    expect(bridge.listenerCount('updater://progress')).toBe(0);
  });

  it('stays at 0 % without a content length', async () => {
    const { bridge } = updater(OFFER);
    await open();
    await click('Download and Install');
    await progress(bridge, { event: 'Started', contentLength: null });
    await progress(bridge, { event: 'Progress', chunkLength: 5000 });
    expect(body()).toContain('Downloading… 0%');
    await progress(bridge, { event: 'Finished' });
    expect(body()).toContain('Installation complete.');
  });

  it('stays on the offer without a message when the second check offers nothing', async () => {
    const { bridge } = updater(OFFER, null);
    await open();
    await click('Download and Install');
    expect(body()).toContain('New version 1.2.0 is available');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(ops(bridge)).not.toContain('updater:download-and-install');
  });

  it('leaves a packaged copy to its package manager: the offer shows, no download is offered', async () => {
    const onClose = vi.fn();
    const { bridge } = updater({ ...OFFER, canInstall: false });
    await open(onClose);
    expect(body()).toContain('New version 1.2.0 is available');
    expect(body()).toContain(
      'installed by a package and cannot update itself. Update it through your package manager.',
    );
    expect(screen.queryByRole('button', { name: 'Download and Install' })).toBeNull();
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!); // the dialog's own, not ✕
    expect(onClose).toHaveBeenCalled();
    expect(ops(bridge)).toEqual(['updater:check']);
  });

  it('does not download when the second check finds the copy packaged', async () => {
    const { bridge } = updater(OFFER, { ...OFFER, canInstall: false });
    await open();
    await click('Download and Install');
    expect(body()).toContain('Update it through your package manager.');
    expect(ops(bridge)).not.toContain('updater:download-and-install');
  });

  it('ignores presses while a download runs', async () => {
    const { bridge } = updater(OFFER);
    await open();
    await click('Download and Install');
    await click('Download and Install');
    expect(ops(bridge).filter((o) => o === 'updater:download-and-install')).toHaveLength(1);
  });

  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, 3, 33],
    [1, 2, 50],
    [1, 200, 1], // 0.5 rounds up
    [1500, 1000, 100],
    [-10, 1000, 0],
  ])('%i of %i bytes is %i %%', (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });
});

it('closes by ✕ in every state, but not by a click on the backdrop', async () => {
  const onClose = vi.fn();
  const { bridge } = updater(OFFER);
  await open(onClose);
  fireEvent.click(document.querySelector('[data-dialog="update"]')!);
  expect(onClose).not.toHaveBeenCalled();
  await click('Download and Install');
  await progress(bridge, { event: 'Started', contentLength: 10 });
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(onClose).toHaveBeenCalledTimes(1);
});
