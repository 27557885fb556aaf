import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

// Two rules on the imports of src/. No circle: a module that imports, even for types only, a
// module that imports it back makes the reader follow a loop and the bundler's order depend on
// who imports first. The command wrappers are imported by the stores and by the one list of the
// commands views send themselves (shared/directCommands.ts), so that a view's command is a choice.

const SRC = dirname(new URL(import.meta.url).pathname);
const SUFFIXES = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Each file's relative imports (re-exports and type imports included), resolved to files. */
function importGraph(files: string[]): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
    const targets = importedFiles
      .map((f) => f.fileName)
      .filter((spec) => spec.startsWith('.'))
      .map((spec) => {
        const base = resolve(dirname(file), spec);
        const found = SUFFIXES.map((s) => base + s).find((p) => existsSync(p) && statSync(p).isFile());
        if (found === undefined) throw new Error(`${relative(SRC, file)}: cannot resolve ${spec}`);
        return found;
      });
    graph.set(file, targets);
  }
  return graph;
}

/** The groups of modules that reach each other (Tarjan's components), each sorted; self-imports too. */
function importCircles(graph: Map<string, string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const circles: string[][] = [];
  const visit = (node: string) => {
    index.set(node, index.size);
    low.set(node, index.get(node)!);
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node)!, index.get(next)!));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1 || (graph.get(node) ?? []).includes(node)) circles.push(group.sort());
  };
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return circles;
}

describe('import circles', () => {
  it.each([
    ['a line', { a: ['b'], b: ['c'], c: [] }, []],
    ['a diamond', { a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, []],
    ['a loop of three beside a tail', { a: ['b'], b: ['c'], c: ['a', 'd'], d: [] }, [['a', 'b', 'c']]],
    [
      'two loops',
      { a: ['b'], b: ['a'], c: ['d'], d: ['c'] },
      [
        ['a', 'b'],
        ['c', 'd'],
      ],
    ],
    ['a file importing itself', { a: ['a'] }, [['a']]],
  ])('are found in %s', (_, edges, expected) => {
    const circles = importCircles(new Map(Object.entries(edges)));
    expect(circles.sort()).toEqual(expected);
  });

  it('are none in src/', () => {
    const circles = importCircles(importGraph(sourceFiles(SRC)));
    expect(circles.map((group) => group.map((f) => relative(SRC, f)).join(' ↔ '))).toEqual([]);
  });
});

it('the command wrappers are imported only by the stores and the list of direct commands', () => {
  const wrappers = join(SRC, 'bridge/commands.ts');
  const code = sourceFiles(SRC).filter((f) => !/\.test\.tsx?$/.test(f) && f !== wrappers);
  const importers = [...importGraph(code)]
    .filter(([, targets]) => targets.includes(wrappers))
    .map(([f]) => relative(SRC, f));
  expect(importers.filter((f) => !f.startsWith('stores/') && f !== 'shared/directCommands.ts')).toEqual([]);
  expect(importers).toContain('shared/directCommands.ts');
});
