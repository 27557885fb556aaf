import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import { DEFAULT_SETTINGS, useAppStore } from '../stores/appStore';
import { EditorPane } from './EditorPane';

it.each([
  ['a recording, naming the configured record key', { isRecording: true }, ['Recording…', 'Press F8 to stop']],
  ['a script selection still loading', { selectionType: 'script' as const }, ['Loading…']],
  ['the welcome with the configured keys', {}, ['F8 → Recording... → F8 → Save', 'Play (F4)', 'Select a macro or']],
])('shows %s', (_name, state, texts) => {
  useAppStore.setState({ ...state, settings: { ...DEFAULT_SETTINGS, record_hotkey: 'F8', play_hotkey: 'F4' } });
  render(<EditorPane onClearPrintLog={() => {}} />);
  for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
});
