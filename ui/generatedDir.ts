import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

/**
 * The build folder's generated/ui: the command wrappers, the event list and the mock bridge's
 * command list that the build makes from src/commands/bridge_table.json. CMake passes it to every
 * step it runs; by hand, set VELISTRA_UI_GENERATED=<build folder>/generated/ui.
 */
export function generatedDir(): string {
  const dir = process.env.VELISTRA_UI_GENERATED;
  if (!dir) {
    throw new Error('VELISTRA_UI_GENERATED is not set: point it at <build folder>/generated/ui (cmake makes it)');
  }
  const full = resolve(dir);
  if (!existsSync(resolve(full, 'commands.ts'))) {
    throw new Error(`${full} has no generated commands.ts: build the cmake target velistra_bridge_table first`);
  }
  return full;
}
