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

// The MCP tools' groups and rows come from src/mcp/tools.json.
export { MCP_HELP_GROUPS, MCP_HELP_TOOLS, type McpGroupKey } from './mcpTools';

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
