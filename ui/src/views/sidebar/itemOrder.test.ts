import { describe, expect, it } from 'vitest';
import { applyOrder, filterItems, groupByFolder, moveInOrder, reconcileOrder, type ListItem } from './itemOrder';

const item = (id: string, name = id, folder: string | null = null): ListItem => ({ id, name, folder });

describe('display order', () => {
  it.each([
    ['first load takes the store order', [], ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['new ids go in front in store order', ['a', 'b'], ['y', 'a', 'x', 'b'], ['y', 'x', 'a', 'b']],
    ['gone ids are dropped, the rest keep their order', ['c', 'a', 'b'], ['a', 'b'], ['a', 'b']],
    ['a reordered index alone changes nothing', ['c', 'a', 'b'], ['a', 'b', 'c'], ['c', 'a', 'b']],
    ['an added and a dropped id together', ['c', 'a', 'b'], ['n', 'b', 'c'], ['n', 'c', 'b']],
  ])('%s', (_, order, ids, expected) => {
    expect(reconcileOrder(order, ids)).toEqual(expected);
  });

  it('keeps the very same order when nothing was added or dropped', () => {
    const order = ['b', 'a'];
    expect(reconcileOrder(order, ['a', 'b'])).toBe(order);
  });

  it('shows the store list as it is while the order is empty', () => {
    const items = [item('a'), item('b')];
    expect(applyOrder(items, [])).toEqual(items);
    expect(applyOrder(items, ['b', 'a']).map((i) => i.id)).toEqual(['b', 'a']);
  });

  it.each([
    ['dragged down lands after the target', 'a', 'c', ['b', 'c', 'a', 'd']],
    ['dragged up lands before the target', 'd', 'b', ['a', 'd', 'b', 'c']],
    ['dropped on itself keeps its place', 'b', 'b', ['a', 'b', 'c', 'd']],
    ['dropped on no known row keeps its place', 'b', 'zz', ['a', 'b', 'c', 'd']],
  ])('%s', (_, source, target, expected) => {
    expect(moveInOrder(['a', 'b', 'c', 'd'], source, target)).toEqual(expected);
  });
});

describe('search and grouping', () => {
  const items = [item('1', 'Login flow'), item('2', 'logout', 'Work'), item('3', 'Backup', 'Archive')];

  it.each([
    ['only spaces pass everything', '   ', ['1', '2', '3']],
    ['capitals find small letters', 'LOG', ['1', '2']],
    ['surrounding spaces are trimmed', '  back ', ['3']],
    ['no match', 'zzz', []],
  ])('%s', (_, search, ids) => {
    expect(filterItems(items, search).map((i) => i.id)).toEqual(ids);
  });

  it('lists loose items first, then folders in code-unit order; a folder without matches is gone', () => {
    const list = [
      item('a', 'a', 'beta'),
      item('b', 'b', null),
      item('c', 'c', 'Zeta'),
      item('d', 'd', ''),
      item('e', 'e', 'Äpfel'),
      item('f', 'f', 'beta'),
    ];
    const grouped = groupByFolder(list);
    expect(grouped.loose.map((i) => i.id)).toEqual(['b', 'd']);
    // Code units: "Z" (0x5a) < "b" (0x62) < "Ä" (0xc4); a locale order would put "Äpfel" first.
    expect(grouped.folders.map((f) => [f.name, f.items.map((i) => i.id)])).toEqual([
      ['Zeta', ['c']],
      ['beta', ['a', 'f']],
      ['Äpfel', ['e']],
    ]);
    expect(groupByFolder(filterItems(list, 'c')).folders.map((f) => f.name)).toEqual(['Zeta']);
  });
});
