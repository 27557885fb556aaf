import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import { LANGUAGES } from '../i18n/languages';
import { translate } from '../i18n/translate';
import { DEFAULT_SETTINGS, useAppStore } from '../stores/appStore';
import { useLanguageStore } from '../stores/languageStore';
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

// The welcome shows beside the REC tab too, where there is no New Script button: its hint says
// which tab holds it, under the name that button carries.
it.each(LANGUAGES.filter((l) => l.coverage === 'full').map((l) => l.code))(
  '%s: the welcome says where New Script is',
  (lang) => {
    useLanguageStore.setState({ lang });
    render(<EditorPane onClearPrintLog={() => {}} />);
    const card = screen.getByText(translate(lang, 'script.new')).parentElement!;
    const hint = card.lastElementChild!.textContent!;
    expect(hint).toContain('SCR');
    expect(hint).toContain(translate(lang, 'script.new'));
  },
);
