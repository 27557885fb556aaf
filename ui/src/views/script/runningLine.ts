const CLOSERS = new Set(['END', 'ENDIF', 'ENDTRY']);
const MIDDLES = new Set(['ELSE', 'CATCH']);
const OPENERS = new Set(['LOOP', 'IF', 'TRY']);

/**
 * The 0-based line of the top-level command with the given step index, or -1. Blank and comment
 * lines are no commands, and a block counts as one command shown on its opening line.
 */
export function findRunningLine(text: string, step: number): number {
  const lines = text.split('\n');
  let depth = 0;
  let count = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!.trim();
    if (line === '' || line.startsWith('#')) continue;
    const word = line.split(/\s/, 1)[0]!.toUpperCase();
    if (CLOSERS.has(word)) {
      depth--;
      continue;
    }
    if (MIDDLES.has(word)) continue;
    if (depth === 0) {
      if (count === step) return i;
      count++;
    }
    if (OPENERS.has(word)) depth++;
  }
  return -1;
}
