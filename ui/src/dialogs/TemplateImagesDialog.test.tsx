import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { RegionCapture } from './images/RegionCapture';
import { TemplateImagesDialog } from './TemplateImagesDialog';

const entries = [
  { name: 'ok', filename: 'ok.png' },
  { name: 'cancel_button', filename: 'cancel_button.png' },
];
const row = (name: string) => document.querySelector<HTMLElement>(`[data-image-name="${name}"]`)!;

async function open() {
  const onClose = vi.fn();
  render(<TemplateImagesDialog onClose={onClose} />);
  await act(flush);
  return onClose;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('template list', () => {
  it('lists the templates with their pictures; a picture that cannot be read keeps "…"', async () => {
    installFakeBridge()
      .answer('list_images', entries)
      .answer('get_image_base64', ({ name }) => {
        if (name === 'ok') return 'iVBORw0KGgo=';
        throw "画像 'cancel_button' が見つかりません";
      });
    await open();
    expect(within(row('ok')).getByRole('img')).toHaveAttribute('src', 'data:image/png;base64,iVBORw0KGgo=');
    expect(row('ok')).toHaveTextContent('ok.png');
    expect(within(row('cancel_button')).queryByRole('img')).toBeNull();
    expect(row('cancel_button')).toHaveTextContent('…');
    expect(screen.getByText('2 image(s)')).toBeInTheDocument();
  });

  it('deletes without asking and reloads; a failed delete keeps the list', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    const bridge = installFakeBridge().answer('list_images', entries);
    await open();
    bridge.answer('list_images', [entries[1]]);
    await act(async () => {
      fireEvent.click(within(row('ok')).getByRole('button', { name: 'Delete' }));
      await flush();
    });
    expect(confirm).not.toHaveBeenCalled();
    expect(row('ok')).toBeNull();
    expect(bridge.commandNames().filter((c) => c !== 'get_image_base64')).toEqual([
      'list_images',
      'delete_image',
      'list_images',
    ]);

    bridge.fail('delete_image', '画像の削除に失敗しました').clearCalls();
    await act(async () => {
      fireEvent.click(within(row('cancel_button')).getByRole('button', { name: 'Delete' }));
      await flush();
    });
    expect(bridge.commandNames()).toEqual(['delete_image']);
    expect(row('cancel_button')).not.toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps the newest listing when an older answer comes last', async () => {
    const bridge = installFakeBridge().answer('list_images', entries);
    await open();
    // Two quick deletes: the first one's reload answers after the second one's.
    const slow = deferred<unknown>();
    bridge.answer('list_images', () => slow.promise);
    await act(async () => {
      fireEvent.click(within(row('ok')).getByRole('button', { name: 'Delete' }));
      await flush();
    });
    bridge.answer('list_images', []);
    await act(async () => {
      fireEvent.click(within(row('cancel_button')).getByRole('button', { name: 'Delete' }));
      await flush();
    });
    expect(screen.getByText('No registered images')).toBeInTheDocument();
    await act(async () => {
      slow.resolve([entries[1]]);
      await flush();
    });
    expect(screen.getByText('No registered images')).toBeInTheDocument();
  });

  it('shows the empty text and closes on its three ways', async () => {
    installFakeBridge();
    const onClose = await open();
    expect(screen.getByText('No registered images')).toBeInTheDocument();
    for (const button of screen.getAllByRole('button', { name: 'Close' })) fireEvent.click(button);
    const backdrop = screen.getByRole('dialog').parentElement!;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe('region capture', () => {
  async function startCapture(bridge: FakeBridge) {
    vi.useFakeTimers();
    render(<TemplateImagesDialog onClose={() => {}} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    fireEvent.click(screen.getByRole('button', { name: /Capture Region/ }));
    bridge.clearCalls();
  }
  const tick = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
  const captureView = () => screen.getByRole('dialog', { name: 'Capture Region' });

  it('counts down from 3 and then takes one screenshot', async () => {
    const bridge = installFakeBridge().fail('capture_screen_base64', 'GetDC 失敗');
    await startCapture(bridge);
    expect(captureView()).toHaveTextContent('3');
    await tick(1000);
    expect(captureView()).toHaveTextContent('2');
    await tick(1000);
    expect(captureView()).toHaveTextContent('1');
    expect(bridge.commandNames()).toEqual([]);
    await tick(1000);
    expect(bridge.commandNames()).toEqual(['capture_screen_base64']);
    // A failed screenshot is shown, and the view can still be left.
    expect(within(captureView()).getByRole('alert')).toHaveTextContent('GetDC 失敗');
    fireEvent.click(within(captureView()).getByRole('button', { name: 'Close' }));
    expect(screen.getByRole('dialog', { name: 'Template Images' })).toBeInTheDocument();
    expect(bridge.commandNames()).toEqual(['capture_screen_base64']);
  });

  it.each([
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['✕', () => fireEvent.click(within(captureView()).getByRole('button', { name: 'Close' }))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('leaves the countdown with %s, without a screenshot or a reload', async (_way, leave) => {
    const bridge = installFakeBridge().answer('list_images', entries);
    await startCapture(bridge);
    await tick(1000);
    leave();
    await tick(5000);
    expect(screen.getByRole('dialog', { name: 'Template Images' })).toBeInTheDocument();
    expect(bridge.commandNames().filter((c) => c !== 'get_image_base64')).toEqual([]);
  });

  it('stops its countdown when it goes away', async () => {
    const bridge = installFakeBridge();
    vi.useFakeTimers();
    const { unmount } = render(<RegionCapture onClose={() => {}} onSaved={() => {}} />);
    unmount();
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(bridge.commandNames()).toEqual([]);
  });
});
