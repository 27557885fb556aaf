import { describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeBridge } from '../test/fakeBridge';
import { NO_BRIDGE, cleanArgs, errorText, invoke, listenAll, on, ready, shellOp, windowLabel } from './bridge';

describe('bridge', () => {
  it('reads the window label', () => {
    installFakeBridge({ label: 'mini_player' });
    expect(windowLabel()).toBe('mini_player');
    removeBridge();
    expect(windowLabel()).toBe('');
  });

  it('fails every call with a text outside the program', async () => {
    removeBridge();
    await expect(invoke('list_macros')).rejects.toBe(NO_BRIDGE);
    await expect(shellOp('window:minimize')).rejects.toBe(NO_BRIDGE);
  });

  it('is gone for the code of a page that a reload replaced', async () => {
    const bridge = installFakeBridge({ label: 'main' });
    // Where this code's own page was replaced, `window` names the new page's document.
    const newPage = document.implementation.createHTMLDocument('new page');
    const spy = vi.spyOn(window, 'document', 'get').mockReturnValue(newPage);
    try {
      expect(windowLabel()).toBe('');
      await expect(invoke('add_log_entry')).rejects.toBe(NO_BRIDGE);
    } finally {
      spy.mockRestore();
    }
    expect(bridge.commandNames()).toEqual([]);
    expect(windowLabel()).toBe('main');
  });

  it('leaves undefined members out at every depth and keeps null', () => {
    const out = cleanArgs({ a: undefined, b: null, c: { d: undefined, e: 0, f: [undefined] } });
    expect(out).toStrictEqual({ b: null, c: { e: 0, f: [undefined] } });
  });

  it('passes shell operations and their refusals through', async () => {
    const bridge = installFakeBridge({ label: 'settings' });
    await expect(shellOp('window:minimize')).rejects.toBe('window:minimize not allowed');
    expect(bridge.ops).toEqual([{ name: 'window:minimize', args: {} }]);
    installFakeBridge().answerOp('window:is-maximized', true);
    await expect(shellOp('window:is-maximized')).resolves.toBe(true);
    await expect(shellOp('window:set-title')).rejects.toBe('window:set-title is not available');
  });

  it.each([
    ['a native text', 'マクロファイルの削除に失敗しました', 'マクロファイルの削除に失敗しました'],
    ['an Error', new Error('boom'), 'boom'],
    ['an object', { code: 3 }, '{"code":3}'],
    ['undefined', undefined, 'undefined'],
  ])('turns %s into text', (_what, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

describe('listenAll', () => {
  it('subscribes in order, delivers the events held until ready, and undoes everything', async () => {
    const bridge = installFakeBridge();
    const seen: string[] = [];
    bridge.emit('script_print', 'early');
    const undo = listenAll(
      [
        on('script_print', (e) => seen.push(`print ${e.payload}`)),
        on('playback_stopped', (e) => seen.push(`stopped ${e.payload}`)),
      ],
      ready,
    );
    await flush();
    expect(bridge.subscriptions).toEqual(['script_print', 'playback_stopped']);
    bridge.emit('playback_stopped', 'M');
    expect(seen).toEqual(['print early', 'stopped M']);
    undo();
    undo();
    expect([bridge.listenerCount('script_print'), bridge.listenerCount('playback_stopped')]).toEqual([0, 0]);
  });

  it('undoes at once what was made when taken down half way, and makes no more', async () => {
    const bridge = installFakeBridge();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    // The second subscription takes its time.
    const real = window.__velistra!;
    Object.defineProperty(window, '__velistra', {
      configurable: true,
      value: {
        ...real,
        listen: async (event: string, handler: Parameters<typeof real.listen>[1]) => {
          if (event === 'script_stopped') await gate;
          return real.listen(event, handler);
        },
      },
    });
    const onDone = vi.fn();
    const undo = listenAll(
      [on('script_print', () => {}), on('script_stopped', () => {}), on('mcp_port_error', () => {})],
      onDone,
    );
    await flush();
    expect(bridge.listenerCount('script_print')).toBe(1);
    undo();
    expect(bridge.listenerCount('script_print')).toBe(0);
    release();
    await flush();
    expect([bridge.listenerCount('script_stopped'), bridge.listenerCount('mcp_port_error')]).toEqual([0, 0]);
    expect(onDone).not.toHaveBeenCalled();
  });
});
