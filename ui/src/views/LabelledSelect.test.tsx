import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { repeatOptions, SPEED_OPTIONS } from './ControlBar';
import { LabelledSelect, type SelectKind } from './LabelledSelect';

function Harness({ kind, lang, onChange }: { kind: SelectKind; lang: string; onChange: (v: number) => void }) {
  const [value, setValue] = useState(1);
  return (
    <LabelledSelect
      kind={kind}
      label="L"
      value={value}
      options={kind === 'speed' ? SPEED_OPTIONS : repeatOptions(lang)}
      onChange={(v) => {
        onChange(v);
        setValue(v);
      }}
    />
  );
}

const shown = () => {
  const select = screen.getByRole('combobox') as HTMLSelectElement;
  return select.options[select.selectedIndex]?.textContent;
};

describe('LabelledSelect', () => {
  it.each([
    // kind, language, typed, how the field is left, value sent (or none), option shown after
    ['repeat', 'ja', '7', '{Enter}', 7, '7×'],
    ['repeat', 'en', '7', 'blur', 7, '7×'],
    ['speed', 'ja', '1.5', '{Enter}', 1.5, '×1.5'],
    ['repeat', 'en', '0', '{Enter}', null, '1×'],
    ['repeat', 'en', '', '{Enter}', null, '1×'],
    ['repeat', 'ja', '9', '{Escape}', null, '1回'],
    ['speed', 'en', '0', '{Enter}', null, '×1.0'],
    ['speed', 'en', '-1', '{Enter}', null, '×1.0'],
    // The native side refuses these and the control bar shows its text.
    ['repeat', 'en', '-2', '{Enter}', -2, '-2×'],
    ['repeat', 'en', '2.5', '{Enter}', 2.5, '2.5×'],
  ] as const)('%s (%s): "%s" then %s', async (kind, lang, typed, leave, sentValue, option) => {
    const onChange = vi.fn();
    render(<Harness kind={kind} lang={lang} onChange={onChange} />);
    await userEvent.selectOptions(screen.getByRole('combobox'), '…');
    const field = screen.getByRole('spinbutton');
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute('step', kind === 'speed' ? '0.1' : '1');
    await userEvent.clear(field);
    if (typed) await userEvent.type(field, typed);
    if (leave === 'blur') fireEvent.blur(field);
    else await userEvent.keyboard(leave);
    expect(onChange.mock.calls).toEqual(sentValue === null ? [] : [[sentValue]]);
    expect(shown()).toBe(option);
  });

  it('sends a listed choice as a number and drops the custom option once it is no longer the value', async () => {
    const onChange = vi.fn();
    render(<Harness kind="repeat" lang="ja" onChange={onChange} />);
    await userEvent.selectOptions(screen.getByRole('combobox'), '…');
    await userEvent.type(screen.getByRole('spinbutton'), '{Backspace}7{Enter}');
    await userEvent.selectOptions(screen.getByRole('combobox'), '∞');
    expect(onChange.mock.calls).toEqual([[7], [0]]);
    const labels = [...(screen.getByRole('combobox') as HTMLSelectElement).options].map((o) => o.textContent);
    expect(labels).toEqual(['1回', '3回', '5回', '10回', '∞', '…']);
  });
});
