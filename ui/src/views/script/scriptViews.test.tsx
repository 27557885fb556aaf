import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useLanguageStore } from '../../stores/languageStore';
import { PrintConsole } from './PrintConsole';
import { ExampleCopyButton, ReferencePanel } from './ReferencePanel';
import { REFERENCE_EN, REFERENCE_JA } from './referenceData';

describe('the reference panel', () => {
  const entries = () => [...document.querySelectorAll('[data-ref-entry]')].map((e) => e.firstChild!.textContent);

  it('shows the English table in every language but Japanese, and follows a change at once', () => {
    act(() => useLanguageStore.getState().setLang('de'));
    render(<ReferencePanel width={256} />);
    expect(entries()).toHaveLength(REFERENCE_EN.length);
    expect(screen.getByText('Wait for the specified number of milliseconds')).toBeInTheDocument();
    act(() => useLanguageStore.getState().setLang('ja'));
    expect(screen.getByText('コマンドリファレンス')).toBeInTheDocument();
    expect(screen.getByText('指定ミリ秒だけ待機する')).toBeInTheDocument();
    expect(entries()).toContain('KEY <キー名>');
    expect(screen.getByText('F1–F12')).toBeInTheDocument();
  });

  it('has the same commands in both tables, in the same order', () => {
    const words = (table: typeof REFERENCE_EN) => table.map((e) => e.cmd.split(' ')[0]);
    expect(words(REFERENCE_JA)).toEqual(words(REFERENCE_EN));
  });
});

describe('copying an example', () => {
  it('shows ✓ for 1.5 s after the clipboard took the text', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    vi.useFakeTimers();
    try {
      render(<ExampleCopyButton text={'LOOP 3\n  KEY TAB\nEND'} />);
      await act(async () => void fireEvent.click(screen.getByTitle('Copy')));
      expect(writeText).toHaveBeenCalledWith('LOOP 3\n  KEY TAB\nEND');
      expect(screen.getByTitle('Copy')).toHaveTextContent('✓');
      await act(async () => void vi.advanceTimersByTime(1500));
      expect(screen.getByTitle('Copy')).toHaveTextContent('⎘');
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows no check mark when the clipboard refuses', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const writeText = vi.fn().mockRejectedValue(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<ExampleCopyButton text="WAIT 1" />);
    await act(async () => void fireEvent.click(screen.getByTitle('Copy')));
    expect(screen.getByTitle('Copy')).toHaveTextContent('⎘');
    expect(warn).toHaveBeenCalled();
  });
});

describe('the print console', () => {
  it('is absent without lines and shows lines oldest first, keeping their spaces', () => {
    const onClear = vi.fn();
    const { rerender, container } = render(<PrintConsole lines={[]} onClear={onClear} />);
    expect(container).toBeEmptyDOMElement();
    rerender(<PrintConsole lines={['one', '  two  ', '', '[ERROR] 行 1: x']} onClear={onClear} />);
    expect(document.querySelector('[data-console-lines]')!.textContent!.split('\n')).toEqual([
      'one',
      '  two  ',
      '',
      '[ERROR] 行 1: x',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(onClear).toHaveBeenCalledOnce();
  });
});
