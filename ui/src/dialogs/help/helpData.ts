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

export const MCP_HELP_GROUPS: readonly { key: McpGroupKey; label_ja: string; label_en: string }[] = [
  { key: 'macro', label_ja: 'マクロ操作', label_en: 'Macro' },
  { key: 'script', label_ja: 'スクリプト操作', label_en: 'Script' },
  { key: 'control', label_ja: '実行制御', label_en: 'Control' },
  { key: 'image', label_ja: '画像・画面', label_en: 'Image / Screen' },
  { key: 'ref', label_ja: 'リファレンス', label_en: 'Reference' },
];

export const MCP_HELP_TOOLS: readonly { name: string; group: McpGroupKey; desc_ja: string; desc_en: string }[] = [
  { name: 'list_macros', group: 'macro', desc_ja: '保存済み REC マクロ一覧を返す', desc_en: 'List saved REC macros' },
  {
    name: 'get_macro',
    group: 'macro',
    desc_ja: 'マクロの全ステップ詳細を返す',
    desc_en: 'Get full macro step details',
  },
  {
    name: 'run_macro',
    group: 'macro',
    desc_ja: 'REC マクロを再生する（速度・繰り返し指定可）',
    desc_en: 'Play back a REC macro',
  },
  {
    name: 'macro_to_script',
    group: 'macro',
    desc_ja: 'マクロを SCR テキストに変換して返す',
    desc_en: 'Convert macro to SCR text',
  },
  { name: 'delete_macro', group: 'macro', desc_ja: '指定マクロを削除する', desc_en: 'Delete a macro' },
  {
    name: 'list_scripts',
    group: 'script',
    desc_ja: '保存済み SCR スクリプト一覧を返す',
    desc_en: 'List saved SCR scripts',
  },
  { name: 'get_script', group: 'script', desc_ja: 'スクリプトの内容を取得する', desc_en: 'Get script content' },
  {
    name: 'create_script',
    group: 'script',
    desc_ja: '新しい SCR スクリプトを作成する（構文検証付き）',
    desc_en: 'Create a new SCR script (validated)',
  },
  {
    name: 'update_script',
    group: 'script',
    desc_ja: '既存スクリプトの内容を更新する（構文検証付き）',
    desc_en: 'Update an existing script (validated)',
  },
  {
    name: 'run_script',
    group: 'script',
    desc_ja: 'SCR スクリプトを実行する（速度・繰り返し指定可）',
    desc_en: 'Run a script (speed/loop optional)',
  },
  { name: 'delete_script', group: 'script', desc_ja: '指定スクリプトを削除する', desc_en: 'Delete a script' },
  {
    name: 'get_status',
    group: 'control',
    desc_ja: '現在の実行状態を返す（アイドル/記録中/再生中）',
    desc_en: 'Get current execution status',
  },
  {
    name: 'stop_playback',
    group: 'control',
    desc_ja: '実行中のスクリプト・マクロを停止する',
    desc_en: 'Stop current playback',
  },
  {
    name: 'wait_for_completion',
    group: 'control',
    desc_ja: '実行完了まで待機する（タイムアウト指定可）',
    desc_en: 'Wait until execution completes',
  },
  { name: 'get_execution_log', group: 'control', desc_ja: '最近の実行履歴を返す', desc_en: 'Get recent execution log' },
  {
    name: 'list_images',
    group: 'image',
    desc_ja: 'FIND_IMAGE で使える画像テンプレート一覧を返す',
    desc_en: 'List available template images',
  },
  {
    name: 'capture_screen',
    group: 'image',
    desc_ja: '現在の画面をスクリーンショットして返す',
    desc_en: 'Capture and return current screen',
  },
  {
    name: 'get_scr_reference',
    group: 'ref',
    desc_ja: 'SCR コマンドリファレンスを返す（全コマンド掲載）',
    desc_en: 'Get SCR command reference (all commands)',
  },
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
