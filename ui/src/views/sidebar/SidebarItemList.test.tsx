import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../../stores/appStore';
import type { MacroMeta, ScriptMeta } from '../../bridge/types';
import { installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { macro, macroMeta, script, scriptMeta } from '../../test/fixtures';
import { Sidebar } from './Sidebar';

const m = (id: string, name: string, folder: string | null = null, event_count = 3): MacroMeta => ({
  ...macroMeta(id, name),
  folder,
  event_count,
});
const s = (id: string, name: string, folder: string | null = null): ScriptMeta => ({ ...scriptMeta(id, name), folder });

const [M1, M2, M3, M4] = [
  m('m1', 'Login'),
  m('m2', 'Upload', 'Work'),
  m('m3', 'Report', 'Work'),
  m('m4', 'Backup', 'Home'),
];
const MACROS = [M1, M2, M3, M4];
const SCRIPTS = [s('s1', 'Login'), s('s2', 'Cleanup', 'Work')];

// The first-run dialogs (their own tests are in Sidebar.dialogs.test.tsx) stay closed here.
beforeEach(() => {
  localStorage.setItem('velistra_help_seen', '1');
  localStorage.setItem('velistra_onboarding_v1', '1');
  localStorage.setItem('velistra_platform_setup_v1', '1');
});

function setup(macros = MACROS, scripts = SCRIPTS): FakeBridge {
  const bridge = installFakeBridge()
    .answer('list_macros', () => useAppStore.getState().macros)
    .answer('list_scripts', () => useAppStore.getState().scripts)
    .answer('load_macro', (a) => macro(String(a.id)))
    .answer('load_script', (a) => script(String(a.id)));
  useAppStore.setState({ macros, scripts });
  render(<Sidebar />);
  return bridge;
}

const rows = () => [...document.querySelectorAll('[data-item-id]')].map((r) => r.getAttribute('data-item-id'));
const row = (id: string) => document.querySelector(`[data-item-id="${id}"]`) as HTMLElement;
const sent = (bridge: FakeBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function openMenu(id: string) {
  await userEvent.click(within(row(id)).getByRole('button', { name: 'Menu' }));
}

describe('the item list', () => {
  it('without items shows no search field and names the record hotkey', () => {
    installFakeBridge();
    useAppStore.setState({ settings: { ...useAppStore.getState().settings, record_hotkey: 'Ctrl+F8' } });
    render(<Sidebar />);
    expect(screen.queryByPlaceholderText('🔍 Search…')).toBeNull();
    expect(screen.getByText('No macros')).toBeInTheDocument();
    expect(screen.getByText('Press Ctrl+F8 to start recording')).toBeInTheDocument();
  });

  it('lists loose items first, then folders; a search hides folders without matches and quotes itself', async () => {
    setup();
    expect(rows()).toEqual(['m1', 'm4', 'm2', 'm3']);
    expect(within(row('m1')).getByText('3')).toBeInTheDocument();
    const search = screen.getByPlaceholderText('🔍 Search…');
    await userEvent.type(search, 'REP');
    expect(rows()).toEqual(['m3']);
    expect(document.querySelector('[data-folder="Home"]')).toBeNull();
    await userEvent.clear(search);
    await userEvent.type(search, ' nothing ');
    expect(screen.getByText('No macros matching " nothing "')).toBeInTheDocument();
  });

  it('collapses a folder to its header, for the script folder of the same name too, and keeps the search per tab', async () => {
    setup();
    await userEvent.type(screen.getByPlaceholderText('🔍 Search…'), 'o');
    await userEvent.click(screen.getByText('📁 Work'));
    expect(document.querySelector('[data-folder="Work"]')?.textContent).toContain('▶');
    expect(rows()).toEqual(['m1']);
    await userEvent.click(screen.getByRole('tab', { name: /SCR/ }));
    expect(screen.getByPlaceholderText('🔍 Search…')).toHaveValue('');
    expect(rows()).toEqual(['s1']);
    await userEvent.click(screen.getByRole('tab', { name: /REC/ }));
    expect(screen.getByPlaceholderText('🔍 Search…')).toHaveValue('o');
  });

  it('puts a new item at the top whatever the order was', async () => {
    setup();
    act(() => useAppStore.setState({ macros: [M2, M1, M3, M4] }));
    expect(rows()).toEqual(['m1', 'm4', 'm2', 'm3']);
    act(() => useAppStore.setState({ macros: [M2, M1, m('new', 'Zed'), M3, M4] }));
    expect(rows()).toEqual(['new', 'm1', 'm4', 'm2', 'm3']);
  });

  describe('rename', () => {
    async function rename(id: string, text: string) {
      await openMenu(id);
      await userEvent.click(screen.getByText(/Rename/));
      const field = within(row(id)).getByRole('textbox');
      await userEvent.clear(field);
      if (text) await userEvent.type(field, text);
      await userEvent.keyboard('{Enter}');
    }

    it.each([
      ['the same name', 'm1', 'Login'],
      ['the same name in spaces', 'm1', '  Login  '],
      ['an empty name', 'm1', ''],
    ])('to %s sends nothing', async (_, id, text) => {
      const bridge = setup();
      await rename(id, text);
      expect(sent(bridge, 'rename_macro')).toEqual([]);
      expect(within(row(id)).queryByRole('textbox')).toBeNull();
    });

    it('to a name another macro has, even in another folder, is refused with the message box', async () => {
      const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
      const bridge = setup();
      await rename('m1', 'Report');
      expect(alert).toHaveBeenCalledWith('This name already exists');
      expect(sent(bridge, 'rename_macro')).toEqual([]);
      expect(within(row('m1')).getByText('Login')).toBeInTheDocument();
    });

    it('sends the trimmed name; a script may take a macro name', async () => {
      const bridge = setup();
      await rename('m1', ' Sign in ');
      expect(sent(bridge, 'rename_macro')).toEqual([{ id: 'm1', name: 'Sign in' }]);
      await userEvent.click(screen.getByRole('tab', { name: /SCR/ }));
      await rename('s2', 'Upload');
      expect(sent(bridge, 'update_script')).toEqual([{ id: 's2', name: 'Upload' }]);
    });

    it('that fails stays in rename mode with the typed text and shows why', async () => {
      const bridge = setup();
      bridge.fail('rename_macro', 'マクロ名は 200 文字以内にしてください');
      await rename('m1', 'Sign in');
      expect(within(row('m1')).getByRole('textbox')).toHaveValue('Sign in');
      expect(screen.getByRole('status')).toHaveTextContent('✗ マクロ名は 200 文字以内にしてください');
    });

    it('ends on Escape without sending, and keeps the field to 200 code points', async () => {
      const bridge = setup();
      await openMenu('m1');
      await userEvent.click(screen.getByText(/Rename/));
      const field = within(row('m1')).getByRole('textbox');
      fireEvent.change(field, { target: { value: '𝄞'.repeat(205) } });
      expect([...(field as HTMLInputElement).value]).toHaveLength(200);
      await userEvent.keyboard('{Escape}');
      expect(within(row('m1')).queryByRole('textbox')).toBeNull();
      expect(sent(bridge, 'rename_macro')).toEqual([]);
    });
  });

  describe('menu', () => {
    it('moves an item into another folder, a new one, or out of its folder', async () => {
      const bridge = setup();
      await openMenu('m2');
      await userEvent.click(screen.getByText(/Move to folder/));
      // Its own folder is not offered.
      expect(screen.queryByText('Work', { selector: 'span' })).toBeNull();
      await userEvent.click(screen.getByText('Home'));
      await openMenu('m1');
      await userEvent.click(screen.getByText(/Move to folder/));
      const create = screen.getByRole('button', { name: 'Create' });
      expect(create).toBeDisabled();
      await userEvent.type(screen.getByPlaceholderText('Folder name'), '  New  {Enter}');
      await openMenu('m3');
      await userEvent.click(screen.getByText(/Remove from folder/));
      expect(sent(bridge, 'set_macro_folder')).toEqual([
        { id: 'm2', folder: 'Home' },
        { id: 'm1', folder: 'New' },
        { id: 'm3', folder: null },
      ]);
      expect(document.querySelector('[data-item-menu]')).toBeNull();
    });

    it('keeps the menu open when a folder move fails, and shows the failure', async () => {
      const bridge = setup();
      bridge.fail('set_macro_folder', 'マクロファイルの読み込みに失敗: m1');
      await openMenu('m1');
      await userEvent.click(screen.getByText(/Move to folder/));
      await userEvent.click(screen.getByText('Home'));
      expect(document.querySelector('[data-item-menu="m1"]')).not.toBeNull();
      expect(screen.getByRole('status')).toHaveTextContent('✗ マクロファイルの読み込みに失敗: m1');
    });

    it('deletes only after the question, and closes when pressed outside', async () => {
      const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
      const bridge = setup();
      await openMenu('m1');
      await userEvent.click(screen.getByText(/Delete/));
      expect(confirm).toHaveBeenCalledWith('Are you sure you want to delete?');
      expect(document.querySelector('[data-item-menu="m1"]')).not.toBeNull();
      await userEvent.click(screen.getByText(/Delete/));
      expect(sent(bridge, 'delete_macro')).toEqual([{ id: 'm1' }]);
      await openMenu('m4');
      await userEvent.click(screen.getByText('REC'));
      expect(document.querySelector('[data-item-menu]')).toBeNull();
    });

    it('duplicates with the UI language', async () => {
      const bridge = setup();
      await openMenu('m1');
      await userEvent.click(screen.getByText(/Duplicate/));
      expect(sent(bridge, 'duplicate_macro')).toEqual([{ id: 'm1', lang: 'en' }]);
    });
  });

  it('deleting a folder moves all its items out, also those the search hides, and deletes none', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    const bridge = setup();
    await userEvent.type(screen.getByPlaceholderText('🔍 Search…'), 'upl');
    fireEvent.mouseEnter(document.querySelector('[data-folder="Work"]')!);
    await userEvent.click(screen.getByRole('button', { name: 'Delete folder' }));
    expect(confirm).toHaveBeenCalledWith('Delete folder "Work"? (Items will be moved to root)');
    expect(sent(bridge, 'set_macro_folder')).toEqual([
      { id: 'm2', folder: null },
      { id: 'm3', folder: null },
    ]);
    expect(sent(bridge, 'delete_macro')).toEqual([]);
  });

  describe('selecting while the script editor holds unsaved text', () => {
    it.each([
      ['a macro', 'rec', 'm1', true, 'load_macro'],
      ['another script', 'scr', 's2', true, 'load_script'],
      ['the selected script', 'scr', 's1', false, 'load_script'],
    ])('clicking %s (%s tab) asks first: %s', async (_, tab, id, asks, cmd) => {
      const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
      const bridge = setup();
      act(() =>
        useAppStore.setState({
          selectionType: 'script',
          selectedScriptId: 's1',
          selectedScript: script('s1'),
          scriptContentDirty: true,
        }),
      );
      if (tab === 'rec') await userEvent.click(screen.getByRole('tab', { name: /REC/ }));
      await userEvent.click(row(id).querySelector('span.truncate')!);
      expect(confirm).toHaveBeenCalledTimes(asks ? 1 : 0);
      expect(sent(bridge, cmd)).toEqual(asks ? [] : [{ id }]);
    });

    it('loads the clicked macro once the user agrees, and marks it selected', async () => {
      vi.spyOn(window, 'confirm').mockReturnValue(true);
      const bridge = setup();
      useAppStore.setState({ scriptContentDirty: true });
      await userEvent.click(within(row('m4')).getByText('Backup'));
      expect(sent(bridge, 'load_macro')).toEqual([{ id: 'm4' }]);
      expect(row('m4')).toHaveAttribute('aria-selected', 'true');
    });
  });
});
