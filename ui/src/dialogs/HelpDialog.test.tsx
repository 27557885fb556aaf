import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { en } from '../i18n/en';
import { DEFAULT_SETTINGS, useAppStore } from '../stores/appStore';
import type { AppSettings } from '../bridge/types';
import { useLanguageStore } from '../stores/languageStore';
import { installClipboard } from '../test/clipboard';
import { CodeBlock } from './help/CodeBlock';
import {
  MCP_HELP_TOOLS,
  SCR_HELP_EXAMPLES,
  curlCreateScriptExample,
  curlToolsListExample,
  mcpClientConfigSnippet,
  mcpEndpoint,
} from './help/helpData';
import { withKeyCap } from './help/HelpPieces';
import { HelpDialog } from './HelpDialog';

const openTab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
const codeBlocks = () => [...document.querySelectorAll('pre')].map((p) => p.textContent);

describe('withKeyCap', () => {
  it.each([
    ['Press {key} to start.', ['Press ', 'F9', ' to start.']],
    ['{key} starts', ['', 'F9', ' starts']],
  ])('draws the key of %j as a key cap', (text, [before, key, after]) => {
    const { container } = render(<p>{withKeyCap(text, 'F9')}</p>);
    expect(container.querySelector('kbd')).toHaveTextContent(key!);
    expect(container.textContent).toBe(`${before}${key}${after}`);
  });

  it.each([
    ['Press the key to start.', 'Press the key to start.'],
    ['{key} or {key}', 'F9 or {key}'],
  ])('shows %j as plain text', (text, shown) => {
    const { container } = render(<p>{withKeyCap(text, 'F9')}</p>);
    expect(container.querySelector('kbd')).toBeNull();
    expect(container.textContent).toBe(shown);
  });
});

describe('MCP texts', () => {
  it('name the port and the token placeholder, with the address quoted for the shell', () => {
    expect(mcpEndpoint(40000)).toBe('http://127.0.0.1:40000/mcp?token=<token>');
    expect(mcpClientConfigSnippet(40000)).toBe(
      '{\n  "mcpServers": {\n    "velistra": {\n      "url": "http://127.0.0.1:40000/mcp?token=<token>"\n    }\n  }\n}',
    );
    expect(curlToolsListExample(40000).split('\n')).toEqual([
      'curl -X POST "http://127.0.0.1:40000/mcp?token=<token>" \\',
      '  -H "Content-Type: application/json" \\',
      `  -d '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}'`,
    ]);
    const create = curlCreateScriptExample(40000).split('\n');
    expect(create).toHaveLength(6);
    expect(create[5]).toBe('    "arguments":{"name":"hello","content":"WAIT 500\\nKEY ENTER"}}}\'');
    // The body between the single quotes is the JSON-RPC request.
    const body = curlCreateScriptExample(40000).split("-d '")[1]!.slice(0, -1);
    expect(JSON.parse(body).params.arguments.content).toBe('WAIT 500\nKEY ENTER');
  });
});

describe('script examples', () => {
  it('fill every category, every text key known', () => {
    expect(SCR_HELP_EXAMPLES.filter((c) => c.commands.length === 0)).toEqual([]);
    const keys = SCR_HELP_EXAMPLES.flatMap((c) => [c.categoryKey, ...c.commands.map((cmd) => cmd.descKey)]);
    expect(keys.filter((k) => !(k in en))).toEqual([]);
  });
});

describe('help dialog', () => {
  function open(settings: Partial<AppSettings> = {}) {
    useAppStore.setState({ settings: { ...DEFAULT_SETTINGS, ...settings } });
    const onClose = vi.fn();
    render(<HelpDialog onClose={onClose} />);
    return onClose;
  }

  it('starts at the introduction with the configured keys and closes three ways', () => {
    const onClose = open({ record_hotkey: 'F10', play_hotkey: 'F4' });
    expect(screen.getByRole('tab', { name: 'Intro' })).toHaveAttribute('aria-selected', 'true');
    expect([...document.querySelectorAll('kbd')].map((k) => k.textContent)).toEqual(['F10', 'F4']);
    openTab('REC');
    expect(screen.getByText(/while the app is running to start recording/)).toContainHTML('<kbd');
    expect([...document.querySelectorAll('kbd')].map((k) => k.textContent)).toEqual(['F10', 'F10', 'F4', 'F4']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[0]!);
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[1]!);
    const backdrop = screen.getByRole('dialog').parentElement!;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it.each([
    [40000, 40000],
    [undefined, 39000],
  ])('shows the MCP blocks for the port %s', (port, shown) => {
    open({ mcp_port: port as number });
    openTab('MCP');
    const blocks = codeBlocks();
    expect(blocks).toEqual([
      mcpEndpoint(shown),
      '~/.config/Claude/claude_desktop_config.json',
      mcpClientConfigSnippet(shown),
      curlToolsListExample(shown),
      curlCreateScriptExample(shown),
    ]);
    // The count is the tools' table's (src/mcp/tools.json), never a number of its own.
    const n = MCP_HELP_TOOLS.length;
    expect(n).toBeGreaterThan(0);
    expect(screen.getByText(`Available Tools (${n})`)).toBeInTheDocument();
    expect(screen.getByText(`Total ${n} tools`)).toBeInTheDocument();
  });

  it.each([
    ['ja', 'マクロ操作', '保存済み REC マクロ一覧を返す'],
    ['en', 'Macro', 'List saved REC macros'],
    ['ko', 'Macro', 'List saved REC macros'],
  ])('lists the tools in %s', (lang, label, desc) => {
    useLanguageStore.setState({ lang });
    open();
    openTab('MCP');
    const group = document.querySelector<HTMLElement>('[data-tool-group="macro"]')!;
    expect(group).toHaveTextContent(label);
    expect(group).toHaveTextContent(desc);
    expect(document.querySelectorAll('[data-tool-group] .font-mono')).toHaveLength(MCP_HELP_TOOLS.length);
  });

  it('opens at most one example category', () => {
    open();
    openTab('SCR');
    expect(codeBlocks()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: /Control Flow/ }));
    expect(codeBlocks()).toContain('LOOP 5\n  KEY TAB\nEND');
    fireEvent.click(screen.getByRole('button', { name: /Mouse/ }));
    expect(codeBlocks()).toContain('MOUSE_MOVE 300 400');
    expect(codeBlocks()).not.toContain('BREAK');
    expect(screen.getByRole('button', { name: /Mouse/ })).toHaveTextContent('▲');
    fireEvent.click(screen.getByRole('button', { name: /Mouse/ }));
    expect(codeBlocks()).toEqual([]);
  });
});

describe('copy button', () => {
  it('shows ✓ once the clipboard holds the text and for 1.5 s; a refused write leaves ⎘', async () => {
    const clipboard = installClipboard();
    vi.useFakeTimers();
    render(<CodeBlock text="shown" copyText="copied" />);
    const button = screen.getByRole('button', { name: 'Copy' });
    fireEvent.click(button);
    expect(clipboard.written).toEqual(['copied']);
    expect(button).toHaveTextContent('⎘');
    await act(async () => clipboard.settle());
    expect(button).toHaveTextContent('✓');
    act(() => vi.advanceTimersByTime(1500));
    expect(button).toHaveTextContent('⎘');
    fireEvent.click(button);
    await act(async () => clipboard.settle(false));
    expect(button).toHaveTextContent('⎘');
    vi.useRealTimers();
  });
});
