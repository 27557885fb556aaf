import { act, fireEvent, render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { useAppStore } from '../stores/appStore';
import { flush, installFakeBridge } from '../test/fakeBridge';
import { useThemeStore } from '../theme/themeStore';
import { TitleBar } from './TitleBar';

const settle = () => act(flush);

it('follows the maximised state at start and after every resize, also one the bar did not make', async () => {
  let maximized = true;
  const bridge = installFakeBridge({ holdUntilReady: false }).answerOp('window:is-maximized', () => maximized);
  const { unmount } = render(<TitleBar />);
  await settle();
  expect(screen.getByRole('button', { name: 'Restore' })).toBeInTheDocument();
  maximized = false;
  await act(async () => bridge.emit('window://resized', { width: 900, height: 600 }));
  await settle();
  expect(screen.getByRole('button', { name: 'Maximize' })).toBeInTheDocument();
  unmount();
  expect(bridge.listenerCount('window://resized')).toBe(0);
});

it('sends the window operations, and none of their failures shows', async () => {
  const bridge = installFakeBridge().failOp('window:minimize', 'window:minimize is not available');
  render(<TitleBar />);
  await settle();
  for (const name of ['Minimize', 'Maximize', 'Close']) fireEvent.click(screen.getByRole('button', { name }));
  await settle();
  expect(bridge.ops.map((o) => o.name)).toEqual([
    'window:is-maximized',
    'window:minimize',
    'window:toggle-maximize',
    'window:close',
  ]);
});

it('asks before closing over unsaved script text', async () => {
  const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
  const bridge = installFakeBridge();
  useAppStore.setState({ scriptContentDirty: true });
  render(<TitleBar />);
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  await settle();
  expect(confirm).toHaveBeenCalledWith('You have unsaved changes. Discard them?');
  expect(bridge.ops.map((o) => o.name)).not.toContain('window:close');
});

it.each([
  ['light', '#e81123'],
  ['dark', '#c42b1c'],
  ['nord', '#c42b1c'],
])('the close button turns %s red under the pointer', (themeId, colour) => {
  useThemeStore.setState({ themeId });
  render(<TitleBar />);
  const close = screen.getByRole('button', { name: 'Close' });
  expect(close.style.getPropertyValue('--tb-hover-bg')).toBe(colour);
});

it('marks the bar as the drag region and keeps its buttons out of it and out of tab order', () => {
  render(<TitleBar />);
  const bar = document.querySelector('[data-view="titlebar"]')!;
  expect(bar).toHaveAttribute('data-drag-region');
  // The shell's drag handler listens on the window: the buttons' presses never reach it.
  const heard: EventTarget[] = [];
  const hear = (e: MouseEvent) => heard.push(e.target!);
  window.addEventListener('mousedown', hear);
  try {
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Minimize' }));
    fireEvent.mouseDown(screen.getByText('velistra'));
  } finally {
    window.removeEventListener('mousedown', hear);
  }
  expect(heard).toEqual([screen.getByText('velistra')]);
  expect(bar.querySelector('[data-no-drag]')).toContainElement(screen.getByRole('button', { name: 'Close' }));
  for (const button of screen.getAllByRole('button')) expect(button).toHaveAttribute('tabindex', '-1');
  expect(bar.querySelector('img')).toHaveAttribute('src', '/icons/32x32.png');
});
