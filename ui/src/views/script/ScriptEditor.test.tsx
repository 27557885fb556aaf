import { undo } from '@codemirror/commands';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../../stores/appStore';
import { followDataChange } from '../../stores/dataChanges';
import type { ScriptData } from '../../bridge/types';
import { deferred, flush, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { macro, runs, script, scriptMeta } from '../../test/fixtures';
import { EditorPane } from '../EditorPane';
import { VALIDATE_DELAY_MS } from './ScriptEditor';
import { lineInsertion } from './CodeEditor';

// The dividers report drags through these buttons: each reports the movement in its label.
vi.mock('../Resizer', () => ({
  Resizer: ({ onResize, direction }: { onResize: (d: number) => void; direction?: string }) => (
    <button
      type="button"
      data-resizer={direction ?? 'horizontal'}
      onClick={(e) => onResize(Number(e.currentTarget.value))}
    />
  ),
}));

function drag(direction: 'horizontal' | 'vertical', delta: number) {
  const el = document.querySelector(`[data-resizer="${direction}"]`) as HTMLButtonElement;
  el.value = String(delta);
  fireEvent.click(el);
}

const twoScripts = (): Record<string, ScriptData> => ({
  a: script('a', 'Alpha', 'WAIT 1'),
  b: script('b', 'Beta', 'KEY A'),
});

/** Scripts (a and b) on a fake native side that stores what update_script sends. */
function nativeScripts(stored = twoScripts()): FakeBridge {
  return installFakeBridge()
    .answer('list_scripts', () => Object.values(stored).map((s) => scriptMeta(s.id, s.name)))
    .answer('load_script', (a) => stored[a.id as string])
    .answer('update_script', (a) => {
      const s = stored[a.id as string]!;
      stored[s.id] = { ...s, content: (a.content as string | undefined) ?? s.content };
      return null;
    });
}

async function showScript(id: string, bridge = nativeScripts()) {
  await act(async () => {
    await useAppStore.getState().loadScriptList();
    await useAppStore.getState().selectScript(id);
  });
  bridge.clearCalls();
  const log = { lines: [] as string[] };
  const utils = render(<EditorPane scriptPrintLog={log.lines} onClearPrintLog={() => {}} />);
  return { bridge, ...utils };
}

/** Lets the answers arrive and the views follow them. */
const settle = () => act(flush);

const view = () => EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!;
const text = () => view().state.doc.toString();

/** An edit as the user makes it: the editor's own transaction. */
function typeAtEnd(insert: string) {
  act(() => {
    const v = view();
    v.dispatch({ changes: { from: v.state.doc.length, insert }, userEvent: 'input.type' });
  });
}

function ctrlS() {
  act(() => {
    fireEvent.keyDown(view().contentDOM, { key: 's', code: 'KeyS', ctrlKey: true });
  });
}

describe('the script pane', () => {
  it('validates once typing pauses, one request at a time, and shows only the newest answer', async () => {
    const { bridge } = await showScript('a');
    const answers = [deferred(), deferred()];
    const asked = () => bridge.calls.filter((c) => c.cmd === 'validate_script').map((c) => c.args?.content);
    bridge.answer('validate_script', () => answers[asked().length - 1]!.promise);
    const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
    vi.useFakeTimers();
    try {
      typeAtEnd('\nWAIT');
      await wait(VALIDATE_DELAY_MS - 1);
      typeAtEnd('x');
      await wait(VALIDATE_DELAY_MS - 1);
      expect(asked()).toEqual([]);
      await wait(1);
      expect(asked()).toEqual(['WAIT 1\nWAITx']);
      // Typing on while that answer is on its way: the newest text waits for it, and the older
      // answer is not shown.
      typeAtEnd(' 5');
      await wait(VALIDATE_DELAY_MS);
      expect(asked()).toHaveLength(1);
      await act(async () => answers[0]!.resolve([{ line: 2, message: 'stale' }]));
      expect(asked()).toEqual(['WAIT 1\nWAITx', 'WAIT 1\nWAITx 5']);
      await act(async () => answers[1]!.resolve([{ line: 2, message: "不明なコマンド: 'WAITX'" }]));
      expect(screen.getByText("Line 2: 不明なコマンド: 'WAITX'")).toBeInTheDocument();
      expect(screen.queryByText(/stale/)).toBeNull();

      bridge.answer('validate_script', []);
      typeAtEnd('\n');
      await wait(VALIDATE_DELAY_MS);
    } finally {
      vi.useRealTimers();
    }
    await settle();
    expect(document.querySelector('[data-view="script-errors"]')).toBeNull();
    expect(useAppStore.getState().scriptContentDirty).toBe(true);
  });

  it('saves with Ctrl+S also when nothing changed, and with the button while dirty', async () => {
    const { bridge } = await showScript('a');
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    ctrlS();
    await settle();
    expect(bridge.calls.find((c) => c.cmd === 'update_script')).toEqual({
      cmd: 'update_script',
      args: { id: 'a', content: 'WAIT 1' },
    });

    typeAtEnd('0');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(bridge.calls.filter((c) => c.cmd === 'update_script').map((c) => c.args)).toEqual([
      { id: 'a', content: 'WAIT 1' },
      { id: 'a', content: 'WAIT 10' },
    ]);
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(useAppStore.getState().scriptContentDirty).toBe(false);
    // The reload after the save keeps the buffer and its undo history.
    expect(text()).toBe('WAIT 10');
    act(() => void undo(view()));
    expect(text()).toBe('WAIT 1');
  });

  it('stays dirty when the text changed while the save was on its way', async () => {
    const { bridge } = await showScript('a');
    const answer = deferred();
    bridge.answer('update_script', () => answer.promise);
    typeAtEnd('0');
    ctrlS();
    typeAtEnd('0');
    await act(async () => answer.resolve(null));
    expect(bridge.calls.find((c) => c.cmd === 'update_script')!.args).toEqual({ id: 'a', content: 'WAIT 10' });
    expect(screen.getByRole('button', { name: 'Save' })).toBeInTheDocument();
    expect(useAppStore.getState().scriptContentDirty).toBe(true);
  });

  it('shows a refused save until the next save starts, and keeps the text unsaved', async () => {
    const { bridge } = await showScript('a');
    bridge.fail('update_script', 'スクリプトが大きすぎます');
    typeAtEnd('0');
    ctrlS();
    expect(await screen.findByRole('alert')).toHaveTextContent('スクリプトが大きすぎます');
    expect(useAppStore.getState().scriptContentDirty).toBe(true);
    bridge.answer('update_script', null);
    ctrlS();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('starts another script afresh: its text, no errors, nothing unsaved, no way back by undo', async () => {
    const { bridge } = await showScript('a');
    const late = deferred();
    bridge.answer('validate_script', () => late.promise);
    typeAtEnd('0');
    await act(async () => {
      await useAppStore.getState().selectScript('b');
    });
    await act(async () => late.resolve([{ line: 1, message: 'for a' }]));
    expect(text()).toBe('KEY A');
    expect(screen.queryByText(/for a/)).toBeNull();
    expect(useAppStore.getState().scriptContentDirty).toBe(false);
    act(() => void undo(view()));
    expect(text()).toBe('KEY A');
  });

  it('leaves nothing unsaved behind once a macro is shown instead', async () => {
    const { bridge } = await showScript('a');
    bridge.answer('load_macro', macro('m1'));
    typeAtEnd('0');
    await act(async () => {
      await useAppStore.getState().selectMacro('m1');
    });
    expect(document.querySelector('[data-view="macro"]')).not.toBeNull();
    expect(useAppStore.getState().scriptContentDirty).toBe(false);
  });

  it('keeps unsaved text while a recording covers the editor', async () => {
    await showScript('a');
    typeAtEnd('0');
    act(() => useAppStore.setState({ isRecording: true }));
    expect(screen.getByText('Recording…')).toBeVisible();
    expect(useAppStore.getState().scriptContentDirty).toBe(true);
    act(() => useAppStore.setState({ isRecording: false }));
    expect(text()).toBe('WAIT 10');
    expect(screen.getByRole('button', { name: 'Save' })).toBeVisible();
  });

  it('replaces the editor by the running view only while the run is of the script shown', async () => {
    await showScript('a');
    typeAtEnd('\nKEY B');
    act(() => useAppStore.setState(runs({ script: { running: true, itemId: 'b', progress: { step: 1, total: 2 } } })));
    expect(document.querySelector('[data-view="running-script"]')).toBeNull();
    act(() => useAppStore.setState(runs({ script: { itemId: 'a' } })));
    // The unsaved buffer is shown, with the running command lit.
    expect(document.querySelector('[data-running]')).toHaveTextContent('KEY B');
    expect(document.querySelector('.cm-editor')).toBeNull();
    act(() => useAppStore.setState(runs({ script: { running: false, progress: null } })));
    expect(text()).toBe('WAIT 1\nKEY B');
    expect(useAppStore.getState().runs.script.itemId).toBeNull();
  });

  it('keeps the header height and the reference width within their limits, and stores them', async () => {
    localStorage.setItem('velistra_header_height', '500');
    localStorage.setItem('velistra_ref_width', '50');
    await showScript('a');
    const header = document.querySelector('[data-view="editor-header"]') as HTMLElement;
    expect(header.style.height).toBe('280px');
    drag('vertical', -300);
    expect(header.style.height).toBe('64px');
    expect(localStorage.getItem('velistra_header_height')).toBe('64');

    fireEvent.click(screen.getByRole('button', { name: '❓ Reference' }));
    const panel = () => document.querySelector('[data-view="reference"]') as HTMLElement;
    expect(panel().style.width).toBe('160px');
    localStorage.removeItem('velistra_ref_width');
  });

  it('widens the reference panel when its divider is dragged to the left', async () => {
    await showScript('a');
    fireEvent.click(screen.getByRole('button', { name: '❓ Reference' }));
    drag('horizontal', -100);
    expect((document.querySelector('[data-view="reference"]') as HTMLElement).style.width).toBe('356px');
    expect(localStorage.getItem('velistra_ref_width')).toBe('356');
  });
});

describe('a script changed elsewhere', () => {
  /** Script a shown; `elsewhere` stores a new text as an MCP client would, and the page is told. */
  async function shownWithOutsideChanges() {
    const stored = twoScripts();
    const { bridge } = await showScript('a', nativeScripts(stored));
    const elsewhere = async (content: string) => {
      stored.a = { ...stored.a!, content };
      await act(() => followDataChange('scripts'));
    };
    const updates = () => bridge.calls.filter((c) => c.cmd === 'update_script').map((c) => c.args?.content);
    return { stored, bridge, elsewhere, updates };
  }
  const conflictBar = () => document.querySelector('[data-view="script-conflict"]');

  it('reloads an editor without unsaved changes', async () => {
    const { elsewhere } = await shownWithOutsideChanges();
    await elsewhere('WAIT 2\nKEY B');
    expect(text()).toBe('WAIT 2\nKEY B');
    expect(conflictBar()).toBeNull();
    expect(useAppStore.getState().scriptContentDirty).toBe(false);
  });

  const save = {
    'Keep mine': () => fireEvent.click(screen.getByRole('button', { name: 'Keep mine' })),
    Save: () => fireEvent.click(screen.getByRole('button', { name: 'Save' })),
    'Ctrl+S': ctrlS,
    'Load the stored version': () => fireEvent.click(screen.getByRole('button', { name: 'Load the stored version' })),
  };
  it.each([
    ['Keep mine', 'WAIT 10', ['WAIT 10'], 'WAIT 10'],
    ['Save', 'WAIT 10', ['WAIT 10'], 'WAIT 10'],
    ['Ctrl+S', 'WAIT 10', ['WAIT 10'], 'WAIT 10'],
    ['Load the stored version', 'KEY Z', [], 'KEY Z'],
  ] as const)('says so when it changed while unsaved; %s decides', async (choice, finalText, saved, finalStored) => {
    const { stored, elsewhere, updates } = await shownWithOutsideChanges();
    typeAtEnd('0');
    await elsewhere('KEY Z');
    expect(conflictBar()).toHaveTextContent('This script was changed elsewhere');
    expect(text()).toBe('WAIT 10');
    save[choice]();
    await settle();
    expect(conflictBar()).toBeNull();
    expect(updates()).toEqual(saved);
    expect(text()).toBe(finalText);
    expect(stored.a!.content).toBe(finalStored);
    expect(useAppStore.getState().scriptContentDirty).toBe(false);
  });

  it('finds a change it has not yet heard of when it saves, and leaves it stored', async () => {
    const { stored, updates } = await shownWithOutsideChanges();
    typeAtEnd('0');
    stored.a = { ...stored.a!, content: 'KEY Z' };
    ctrlS();
    await settle();
    expect(updates()).toEqual([]);
    expect(conflictBar()).not.toBeNull();
    expect(stored.a.content).toBe('KEY Z');
  });

  it('takes its own save for no change elsewhere, also with text typed after it', async () => {
    const { bridge, elsewhere, updates } = await shownWithOutsideChanges();
    const answer = deferred();
    bridge.answer('update_script', (a) => {
      void elsewhere(a.content as string);
      return answer.promise;
    });
    typeAtEnd('0');
    ctrlS();
    await settle();
    typeAtEnd('0');
    await act(async () => answer.resolve(null));
    await settle();
    expect(updates()).toEqual(['WAIT 10']);
    expect(conflictBar()).toBeNull();
    expect(text()).toBe('WAIT 100');
  });

  it.each([
    [false, null],
    [true, 'a'],
  ])('with unsaved text %s, a script deleted elsewhere leaves the selection as %s', async (dirty, selection) => {
    const { stored } = await shownWithOutsideChanges();
    if (dirty) typeAtEnd('0');
    delete stored.a;
    await act(() => followDataChange('scripts'));
    expect(useAppStore.getState().scripts.map((s) => s.id)).toEqual(['b']);
    expect(useAppStore.getState().selectedScriptId).toBe(selection);
  });

  it.each([
    ['Save as new script', ['WAIT 10'], 'c'],
    ['Ctrl+S', ['WAIT 10'], 'c'],
    ['Discard', [], null],
  ] as const)('says when the script was deleted while unsaved; %s decides', async (choice, created, selection) => {
    const { stored, bridge } = await shownWithOutsideChanges();
    bridge.answer('save_script', (a) => {
      stored.c = script('c', a.name as string, a.content as string);
      return stored.c;
    });
    typeAtEnd('0');
    delete stored.a;
    await act(() => followDataChange('scripts'));
    const bar = () => document.querySelector('[data-view="script-gone"]');
    expect(bar()).toHaveTextContent('This script was deleted elsewhere');
    if (choice === 'Ctrl+S') ctrlS();
    else fireEvent.click(screen.getByRole('button', { name: choice }));
    await settle();
    const saves = bridge.calls.filter((c) => c.cmd === 'save_script');
    expect(saves.map((c) => c.args)).toEqual(created.map((content) => ({ name: 'Alpha', content })));
    expect(bridge.commandNames()).not.toContain('update_script');
    expect(bar()).toBeNull();
    expect(useAppStore.getState().selectedScriptId).toBe(selection);
    expect(useAppStore.getState().scriptContentDirty).toBe(false);
    if (selection) expect(text()).toBe('WAIT 10');
  });
});

describe('picking a coordinate', () => {
  it('counts down 3, 2, 1, 0, then inserts the mouse position as a line at the cursor', async () => {
    const { bridge } = await showScript('a');
    const pos = deferred();
    bridge.answer('get_cursor_pos', () => pos.promise);
    act(() => view().dispatch({ selection: EditorSelection.cursor(4) }));
    vi.useFakeTimers();
    try {
      fireEvent.click(screen.getByRole('button', { name: '📍 Pick Coord' }));
      const badges: string[] = [];
      for (let k = 0; k < 4; k++) {
        badges.push(screen.getByText(/Getting in/).textContent!);
        await act(async () => void vi.advanceTimersByTime(1000));
      }
      // 0 stays while the position is read.
      expect(badges).toEqual(['📍 Getting in 3s…', '📍 Getting in 2s…', '📍 Getting in 1s…', '📍 Getting in 0s…']);
      expect(screen.getByText(/Getting in/)).toHaveTextContent('0s');
    } finally {
      vi.useRealTimers();
    }
    expect(bridge.commandNames()).toEqual(['get_cursor_pos']);
    await act(async () => pos.resolve({ x: 12, y: 34 }));
    expect(text()).toBe('WAIT\nMOUSE_MOVE 12 34\n 1');
    expect(view().state.selection.main.head).toBe('WAIT\nMOUSE_MOVE 12 34\n'.length);
    expect(screen.getByRole('button', { name: '📍 Pick Coord' })).toBeInTheDocument();
  });

  it('calls nothing when the pane goes during the countdown', async () => {
    const { bridge, unmount } = await showScript('a');
    vi.useFakeTimers();
    try {
      fireEvent.click(screen.getByRole('button', { name: '📍 Pick Coord' }));
      unmount();
      await act(async () => void vi.advanceTimersByTime(5000));
    } finally {
      vi.useRealTimers();
    }
    expect(bridge.commandNames()).not.toContain('get_cursor_pos');
  });

  it.each([
    ['in the middle of a line', 'WAIT 1', 4, 'WAIT\nMOUSE_MOVE 1 2\n 1', 'WAIT\nMOUSE_MOVE 1 2\n'.length],
    ['at the start of an empty text', '', 0, 'MOUSE_MOVE 1 2\n', 'MOUSE_MOVE 1 2\n'.length],
    ['at the start of a line', 'A\nB', 2, 'A\nMOUSE_MOVE 1 2\nB', 'A\nMOUSE_MOVE 1 2\n'.length],
  ])('inserts its line %s', (_name, doc, cursor, after, head) => {
    const state = EditorState.create({ doc, selection: EditorSelection.cursor(cursor) });
    const next = state.update(lineInsertion(state, 'MOUSE_MOVE 1 2')).state;
    expect([next.doc.toString(), next.selection.main.head]).toEqual([after, head]);
  });
});
