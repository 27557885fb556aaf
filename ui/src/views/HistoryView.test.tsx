import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { useLanguageStore } from '../stores/languageStore';
import type { LogEntry } from '../bridge/types';
import { deferred, flush, installFakeBridge } from '../test/fakeBridge';
import { HistoryView } from './HistoryView';

const at = new Date(2025, 0, 15, 14, 30, 5).toISOString();
const entry = (id: string, status: string, target_type: 'macro' | 'script', name = `Run ${id}`): LogEntry => ({
  id,
  name,
  target_type,
  started_at: at,
  status,
});
const LOG = [
  entry('1', 'ok', 'macro'),
  entry('2', 'stopped', 'script'),
  entry('3', 'error', 'script'),
  entry('4', 'weird', 'macro'),
];

const rows = () => screen.getAllByRole('listitem');

describe('HistoryView', () => {
  it('reads the newest 100 entries and shows each with its colour, kind and local start time', async () => {
    const answer = deferred<LogEntry[]>();
    const bridge = installFakeBridge().answer('list_log_entries', () => answer.promise);
    render(<HistoryView />);
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    await act(async () => answer.resolve(LOG));
    expect(bridge.calls).toEqual([{ cmd: 'list_log_entries', args: { limit: 100 } }]);
    expect(
      rows().map((r) => [
        r.querySelector('[data-status-dot]')!.className.match(/bg-(\w+)-/)![1],
        within(r).getByText(/^(REC|SCR)$/).textContent,
        r.textContent?.includes('Run'),
      ]),
    ).toEqual([
      ['green', 'REC', true],
      ['yellow', 'SCR', true],
      ['red', 'SCR', true],
      ['red', 'REC', true],
    ]);
    expect(within(rows()[0]!).getByText('01/15, 02:30:05 PM')).toBeInTheDocument();
    expect(screen.queryByText('ok')).toBeNull();
  });

  it('writes the start time the Japanese way in Japanese', async () => {
    useLanguageStore.setState({ lang: 'ja' });
    installFakeBridge().answer('list_log_entries', [LOG[0]]);
    render(<HistoryView />);
    expect(await screen.findByText('01/15 14:30:05')).toBeInTheDocument();
  });

  it('clears without asking, only when there is something to clear, and refreshes on demand', async () => {
    const bridge = installFakeBridge().answer('list_log_entries', []);
    render(<HistoryView />);
    expect(await screen.findByText('No execution history')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Clear' })).toBeDisabled();
    bridge.answer('list_log_entries', LOG);
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(rows()).toHaveLength(4);
    await userEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(bridge.commandNames()).toEqual(['list_log_entries', 'list_log_entries', 'clear_log_entries']);
    expect(screen.getByText('No execution history')).toBeInTheDocument();
  });

  it('keeps what it showed when a reload or a clear fails', async () => {
    const bridge = installFakeBridge().answer('list_log_entries', LOG);
    render(<HistoryView />);
    await act(flush);
    bridge.fail('list_log_entries', 'read failed').fail('clear_log_entries', 'write failed');
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await userEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(rows()).toHaveLength(4);
    expect(screen.queryByText('Loading…')).toBeNull();
  });
});
