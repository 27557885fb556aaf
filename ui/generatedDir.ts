import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/**
 * src/generated: the command wrappers, the event list and the mock bridge's command list, written
 * from src/commands/bridge_table.json by src/commands/generate_bridge_table.py --write.
 */
export function generatedDir(): string {
  return resolve(dirname(fileURLToPath(import.meta.url)), 'src/generated');
}
