import type { TKey } from '../../i18n';
import examples from './scrHelp.examples.json';

export interface ScrHelpCommand {
  /** The example, possibly several lines. */
  cmd: string;
  descKey: TKey;
}

export interface ScrHelpCategory {
  categoryKey: TKey;
  commands: ScrHelpCommand[];
}

/**
 * The script examples of the help, by category. They live in a JSON file, each under the key
 * "example", so that the native test suite runs every one of them through the script parser.
 */
export const SCR_HELP_EXAMPLES: ScrHelpCategory[] = (
  examples as { categoryKey: TKey; commands: { example: string; descKey: TKey }[] }[]
).map((c) => ({
  categoryKey: c.categoryKey,
  commands: c.commands.map((x) => ({ cmd: x.example, descKey: x.descKey })),
}));

export type McpGroupKey = 'macro' | 'script' | 'control' | 'image' | 'ref';

export const MCP_HELP_GROUPS: readonly { key: McpGroupKey; labelKey: TKey }[] = [
  { key: 'macro', labelKey: 'help.mcp.group_macro' },
  { key: 'script', labelKey: 'help.mcp.group_script' },
  { key: 'control', labelKey: 'help.mcp.group_control' },
  { key: 'image', labelKey: 'help.mcp.group_image' },
  { key: 'ref', labelKey: 'help.mcp.group_ref' },
];

export const MCP_HELP_TOOLS: readonly { name: string; group: McpGroupKey; descKey: TKey }[] = [
  { name: 'list_macros', group: 'macro', descKey: 'help.mcp.tool_list_macros' },
  { name: 'get_macro', group: 'macro', descKey: 'help.mcp.tool_get_macro' },
  { name: 'run_macro', group: 'macro', descKey: 'help.mcp.tool_run_macro' },
  { name: 'macro_to_script', group: 'macro', descKey: 'help.mcp.tool_macro_to_script' },
  { name: 'delete_macro', group: 'macro', descKey: 'help.mcp.tool_delete_macro' },
  { name: 'list_scripts', group: 'script', descKey: 'help.mcp.tool_list_scripts' },
  { name: 'get_script', group: 'script', descKey: 'help.mcp.tool_get_script' },
  { name: 'create_script', group: 'script', descKey: 'help.mcp.tool_create_script' },
  { name: 'update_script', group: 'script', descKey: 'help.mcp.tool_update_script' },
  { name: 'run_script', group: 'script', descKey: 'help.mcp.tool_run_script' },
  { name: 'delete_script', group: 'script', descKey: 'help.mcp.tool_delete_script' },
  { name: 'get_status', group: 'control', descKey: 'help.mcp.tool_get_status' },
  { name: 'stop_playback', group: 'control', descKey: 'help.mcp.tool_stop_playback' },
  { name: 'wait_for_completion', group: 'control', descKey: 'help.mcp.tool_wait_for_completion' },
  { name: 'get_execution_log', group: 'control', descKey: 'help.mcp.tool_get_execution_log' },
  { name: 'list_images', group: 'image', descKey: 'help.mcp.tool_list_images' },
  { name: 'capture_screen', group: 'image', descKey: 'help.mcp.tool_capture_screen' },
  { name: 'get_scr_reference', group: 'ref', descKey: 'help.mcp.tool_get_scr_reference' },
];

/** Where the desktop MCP client keeps its configuration on Linux. */
export const MCP_CLIENT_CONFIG_PATH = '~/.config/Claude/claude_desktop_config.json';

/** Stands for the access token in the examples; the settings dialog shows the real one. */
export const TOKEN_PLACEHOLDER = '<token>';

/** The MCP address with the token placeholder. */
export function mcpEndpoint(port: number): string {
  return `http://127.0.0.1:${port}/mcp?token=${TOKEN_PLACEHOLDER}`;
}

export function mcpClientConfigSnippet(port: number): string {
  return [
    '{',
    '  "mcpServers": {',
    '    "velistra": {',
    `      "url": "${mcpEndpoint(port)}"`,
    '    }',
    '  }',
    '}',
  ].join('\n');
}

// The address is quoted: unquoted, a shell reads "?" as a pattern and "<token>" as a redirection.
const curlHead = (port: number) => [
  `curl -X POST "${mcpEndpoint(port)}" \\`,
  '  -H "Content-Type: application/json" \\',
];

export function curlToolsListExample(port: number): string {
  return [...curlHead(port), `  -d '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}'`].join('\n');
}

export function curlCreateScriptExample(port: number): string {
  return [
    ...curlHead(port),
    "  -d '{",
    '  "jsonrpc":"2.0","id":2,"method":"tools/call",',
    '  "params":{"name":"create_script",',
    '    "arguments":{"name":"hello","content":"WAIT 500\\nKEY ENTER"}}}\'',
  ].join('\n');
}
