// Generated from src/mcp/tools.json by generate_tools.py; do not edit.
// The help's MCP tools, by group in the help's order.
import type { TKey } from '../../i18n';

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
