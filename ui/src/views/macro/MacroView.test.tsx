import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../../stores/appStore';
import type { MacroData, MacroEvent } from '../../bridge/types';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { macro, macroMeta, runs } from '../../test/fixtures';
import { EditorPane } from '../EditorPane';

// jsdom has no pointer events; a mouse event with a pointer id stands in.
beforeAll(() => {
  class PointerEventStandIn extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  window.PointerEvent ??= PointerEventStandIn as unknown as typeof PointerEvent;
});

const mv = (x: number, y = 0): MacroEvent => ({ type: 'mouse_move', delay: 5, x, y });
const key = (vk: number): MacroEvent => ({ type: 'key_down', delay: 20, vk });
const wait = (delay: number): MacroEvent => ({ type: 'wait', delay });

/** A macro on a fake native side that applies the editing commands as the native side does. */
function nativeMacro(events: MacroEvent[], name = 'Demo'): { bridge: FakeBridge; current: () => MacroData } {
  let m = macro('m1', name, events);
  const edit = (change: (list: MacroEvent[]) => void) => () => {
    const list = m.events.slice();
    change(list);
    m = { ...m, events: list };
    return m;
  };
  const bridge = installFakeBridge()
    .answer('list_macros', () => [macroMeta('m1', m.name), macroMeta('m2', 'Other')])
    .answer('load_macro', () => m)
    .answer('update_macro_event', (a) => edit((l) => (l[a.index as number] = a.event as MacroEvent))())
    .answer('insert_macro_event', (a) => edit((l) => l.splice(a.index as number, 0, a.event as MacroEvent))())
    .answer('delete_macro_event', (a) => edit((l) => l.splice(a.index as number, 1))())
    .answer('delete_macro_events_range', (a) => edit((l) => l.splice(a.start as number, a.count as number))())
    .answer('move_macro_event', (a) => edit((l) => l.splice(a.to as number, 0, l.splice(a.from as number, 1)[0]!))())
    .answer('rename_macro', (a) => {
      m = { ...m, name: a.name as string };
      return null;
    });
  return { bridge, current: () => m };
}

async function showMacro(events: MacroEvent[], name?: string) {
  const native = nativeMacro(events, name);
  await act(async () => {
    await useAppStore.getState().loadList();
    await useAppStore.getState().selectMacro('m1');
  });
  native.bridge.clearCalls();
  render(<EditorPane onClearPrintLog={() => {}} />);
  return native;
}

const rowNumbers = () =>
  [...document.querySelectorAll('[data-row-start]')].map((el) => el.querySelector('.tabular-nums')?.textContent);

describe('the step list', () => {
  it('shows two moves as rows and a run of three as one group numbered from its first step', async () => {
    await showMacro([mv(1), mv(2), wait(5), mv(10, 1), mv(20, 2), mv(30, 3)]);
    expect(rowNumbers()).toEqual(['1', '2', '3', '4…']);
    expect(screen.getByText('Mouse Move ×3')).toBeInTheDocument();
    expect(screen.getByText('(10,1) → (30,3)')).toBeInTheDocument();
  });

  it('shows every step as a row while grouping is stored off, and the toggle turns it on', async () => {
    localStorage.setItem('velistra_group_mouse_moves', 'false');
    await showMacro([mv(1), mv(2), mv(3)]);
    expect(rowNumbers()).toEqual(['1', '2', '3']);
    await userEvent.click(screen.getByRole('button', { name: '🖱 Group Moves' }));
    expect(rowNumbers()).toEqual(['1…']);
    expect(localStorage.getItem('velistra_group_mouse_moves')).toBe('true');
  });

  it('edits a step in place, sending whole numbers in range', async () => {
    const native = await showMacro([key(65)]);
    await userEvent.click(screen.getByTitle('Edit'));
    const vk = screen.getByLabelText('VK Code');
    await userEvent.clear(vk);
    await userEvent.type(vk, '300');
    expect(screen.getByText('(VK:0xFF)')).toBeInTheDocument();
    await userEvent.clear(screen.getByLabelText('Delay (ms)'));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(native.bridge.calls).toEqual([
      { cmd: 'update_macro_event', args: { id: 'm1', index: 0, event: { type: 'key_down', delay: 0, vk: 255 } } },
    ]);
    expect(await screen.findByText('↓ VK:0xFF')).toBeInTheDocument();
  });

  it('adds a key step by name: f5 reads F5 and stores vk 116; an unknown name adds nothing', async () => {
    const native = await showMacro([wait(1)]);
    const zones = document.querySelectorAll('[data-insert-zone]');
    await userEvent.click(zones[1]!);
    await userEvent.selectOptions(screen.getByLabelText('kind'), 'key_down');
    const field = screen.getByLabelText('Key');
    await userEvent.clear(field);
    await userEvent.type(field, 'nokey');
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByText('Unknown key')).toBeInTheDocument();
    expect(native.bridge.calls).toEqual([]);

    await userEvent.clear(field);
    await userEvent.type(field, 'f5');
    expect(field).toHaveValue('F5');
    expect(screen.queryByText('Unknown key')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(native.bridge.calls[0]).toEqual({
      cmd: 'insert_macro_event',
      args: { id: 'm1', index: 1, event: { type: 'key_down', delay: 0, vk: 116 } },
    });
    await act(flush);
    expect(native.current().events).toHaveLength(2);
    expect(document.querySelector('[data-add-step]')).toBeNull();
  });

  it('deletes a single step without asking and a group only after asking', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const native = await showMacro([wait(1), mv(1), mv(2), mv(3)]);
    const group = document.querySelector('[data-row-start="1"]') as HTMLElement;
    await userEvent.click(within(group).getByTitle('Delete'));
    expect(native.bridge.calls).toEqual([]);
    await userEvent.click(within(group).getByTitle('Delete'));
    expect(confirm).toHaveBeenCalledWith('Are you sure you want to delete?');
    expect(native.bridge.commandNames()).toContain('delete_macro_events_range');
    expect(native.bridge.calls[0]!.args).toEqual({ id: 'm1', start: 1, count: 3 });

    confirm.mockClear();
    await userEvent.click(within(document.querySelector('[data-row-start="0"]') as HTMLElement).getByTitle('Delete'));
    expect(confirm).not.toHaveBeenCalled();
    expect(native.bridge.calls[2]).toEqual({ cmd: 'delete_macro_event', args: { id: 'm1', index: 0 } });
  });

  it('offers no ▲ above the first step and no ▼ below the last, also inside an opened group', async () => {
    await showMacro([mv(1), mv(2), mv(3)]);
    const group = document.querySelector('[data-row-start="0"]') as HTMLElement;
    expect(within(group).queryByTitle('Move Up')).toBeNull();
    expect(within(group).queryByTitle('Move Down')).toBeNull();
    await userEvent.click(within(group).getByTitle('Expand Steps'));
    const inner = [...group.querySelectorAll('[data-step]')] as HTMLElement[];
    expect(inner.map((r) => [!!within(r).queryByTitle('Move Up'), !!within(r).queryByTitle('Move Down')])).toEqual([
      [false, true],
      [true, true],
      [true, false],
    ]);
  });

  it('moves a dragged group to the end with single moves, each after the previous answer', async () => {
    const native = await showMacro([wait(1), mv(1), mv(2), mv(3), wait(2), wait(3)]);
    // Each move is answered only when the test says so.
    const answers = [deferred(), deferred(), deferred()];
    let m = native.current();
    const apply: FakeBridge = native.bridge.answer('move_macro_event', (a): Promise<MacroData> => {
      const list = m.events.slice();
      list.splice(a.to as number, 0, list.splice(a.from as number, 1)[0]!);
      m = { ...m, events: list };
      const answered = m;
      return answers[apply.calls.length - 1]!.promise.then(() => answered);
    });
    const list = document.querySelector('[data-step-list]') as HTMLElement;
    const handle = document.querySelector('[data-row-start="1"] [data-drag-handle]') as HTMLElement;
    // The lines have fixed heights, so a pointer far below them all drops at the end.
    fireEvent.pointerDown(handle, { button: 0, pointerId: 1 });
    fireEvent.pointerMove(list, { clientY: 500, pointerId: 1 });
    fireEvent.pointerUp(list, { pointerId: 1 });
    await act(flush);
    expect(apply.calls.map((c) => c.args)).toEqual([{ id: 'm1', from: 3, to: 5 }]);
    await act(async () => answers[0]!.resolve(null));
    expect(apply.calls.map((c) => c.args)).toEqual([
      { id: 'm1', from: 3, to: 5 },
      { id: 'm1', from: 2, to: 4 },
    ]);
    await act(async () => answers[1]!.resolve(null));
    await act(async () => answers[2]!.resolve(null));
    expect(apply.calls.map((c) => c.args).slice(2)).toEqual([{ id: 'm1', from: 1, to: 3 }]);
    expect(useAppStore.getState().selectedMacro!.events).toEqual([wait(1), wait(2), wait(3), mv(1), mv(2), mv(3)]);
  });

  it('shows a failed edit as its text and keeps the macro as it was', async () => {
    const native = await showMacro([wait(1), wait(2)]);
    native.bridge.fail('move_macro_event', 'イベントの移動に失敗しました');
    await userEvent.click(screen.getAllByTitle('Move Down')[0]!);
    expect(await screen.findByRole('alert')).toHaveTextContent('イベントの移動に失敗しました');
    expect(useAppStore.getState().selectedMacro!.events).toEqual([wait(1), wait(2)]);
  });

  it('highlights the playing step only while the playing macro is the one shown', async () => {
    await showMacro([wait(1), wait(2), wait(3)]);
    act(() =>
      useAppStore.setState(runs({ macro: { running: true, itemId: 'm1', progress: { step_index: 1, total: 3 } } })),
    );
    expect(document.querySelector('[data-active]')?.getAttribute('data-step')).toBe('1');
    act(() => useAppStore.setState(runs({ macro: { itemId: 'm2' } })));
    expect(document.querySelector('[data-active]')).toBeNull();
    // The end of the run forgets what it played.
    act(() => useAppStore.setState(runs({ macro: { itemId: 'm1' } })));
    act(() => useAppStore.setState(runs({ macro: { running: false } })));
    expect(useAppStore.getState().runs.macro.itemId).toBeNull();
  });

  it('converts into a script named after the macro', async () => {
    const native = await showMacro([wait(1)], 'Login');
    native.bridge
      .answer('macro_to_script', 'WAIT 1')
      .answer('save_script', { id: 's9' })
      .answer('list_scripts', [])
      .answer('load_script', { id: 's9', name: 'Login_SCR', description: '', content: 'WAIT 1' });
    await userEvent.click(screen.getByRole('button', { name: '→ Convert to SCR' }));
    await act(flush);
    expect(native.bridge.calls.slice(0, 2)).toEqual([
      { cmd: 'macro_to_script', args: { id: 'm1' } },
      { cmd: 'save_script', args: { name: 'Login_SCR', content: 'WAIT 1' } },
    ]);
    expect(useAppStore.getState().selectionType).toBe('script');
  });

  it('cannot convert an empty macro, and offers to add its first step', async () => {
    await showMacro([]);
    expect(screen.getByRole('button', { name: '→ Convert to SCR' })).toBeDisabled();
    expect(screen.getByText('No events')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '＋ Add Step' }));
    expect(document.querySelector('[data-add-step]')).not.toBeNull();
  });
});

describe('the editor header', () => {
  const nameField = () => screen.getByLabelText('name') as HTMLInputElement;

  it.each([
    ['a blank name saves nothing and stays', '   ', [], '   '],
    ['spaces around the old name send the old name', '  Demo  ', [{ id: 'm1', name: 'Demo' }], 'Demo'],
    ['a new name is sent trimmed', ' Fresh ', [{ id: 'm1', name: 'Fresh' }], 'Fresh'],
  ])('%s', async (_name, typed, sent, shown) => {
    const native = await showMacro([]);
    await userEvent.clear(nameField());
    await userEvent.type(nameField(), typed);
    await userEvent.keyboard('{Enter}');
    await act(flush);
    expect(native.bridge.calls.filter((c) => c.cmd === 'rename_macro').map((c) => c.args)).toEqual(sent);
    expect(nameField().value).toBe(shown);
  });

  it('refuses a name another macro has, going back to the old name', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const native = await showMacro([]);
    await userEvent.clear(nameField());
    await userEvent.type(nameField(), 'Other{Enter}');
    expect(alert).toHaveBeenCalledWith('This name already exists');
    expect(native.bridge.commandNames()).not.toContain('rename_macro');
    expect(nameField().value).toBe('Demo');
  });

  it('cuts the name at 200 characters, counting a surrogate pair once', async () => {
    await showMacro([]);
    fireEvent.change(nameField(), { target: { value: '😀'.repeat(250) } });
    expect(Array.from(nameField().value)).toHaveLength(200);
  });

  it('saves a description once per change and shows a refused save', async () => {
    const native = await showMacro([]);
    const desc = screen.getByLabelText('description');
    await userEvent.type(desc, 'first');
    await userEvent.tab();
    expect(native.bridge.calls).toEqual([{ cmd: 'set_macro_description', args: { id: 'm1', description: 'first' } }]);
    // Back to the text stored before: that is a change too, since the first save went through.
    native.bridge.fail('set_macro_description', '説明が長すぎます');
    await userEvent.clear(desc);
    await userEvent.tab();
    expect(native.bridge.calls[1]).toEqual({ cmd: 'set_macro_description', args: { id: 'm1', description: '' } });
    expect(await screen.findByRole('alert')).toHaveTextContent('説明が長すぎます');
  });
});
