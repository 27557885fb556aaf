import { act } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { deferred, installFakeBridge } from '../test/fakeBridge';
import { macro, macroMeta, schedule } from '../test/fixtures';
import { useAppStore } from './appStore';
import { followDataChange } from './dataChanges';

const store = () => useAppStore.getState();

describe('following changes made elsewhere', () => {
  it('reads each store again: the lists, the selected macro, the schedules, the images', async () => {
    const bridge = installFakeBridge()
      .answer('list_macros', [macroMeta('a')])
      .answer('load_macro', macro('a', 'Macro a', [{ type: 'wait', delay: 5 }]))
      .answer('list_schedules', [schedule('x')]);
    useAppStore.setState({ selectedId: 'a', selectedMacro: macro('a'), selectionType: 'macro' });
    await followDataChange('macros');
    expect(store().macros).toEqual([macroMeta('a')]);
    expect(store().selectedMacro?.events).toHaveLength(1);
    await followDataChange('schedules');
    expect(store().schedules).toEqual([schedule('x')]);
    const before = store().imagesVersion;
    await followDataChange('images');
    expect(store().imagesVersion).toBe(before + 1);
    expect(bridge.commandNames()).toEqual(['list_macros', 'load_macro', 'list_schedules']);
    // A name the page does not know changes nothing.
    await followDataChange('settings' as never);
    expect(bridge.commandNames()).toHaveLength(3);
  });

  it('makes one reload after a burst of notices, not one each, and keeps going after a failure', async () => {
    const first = deferred();
    let calls = 0;
    const bridge = installFakeBridge().answer('list_macros', () => (++calls === 1 ? first.promise : [macroMeta('z')]));
    const done = followDataChange('macros');
    for (let i = 0; i < 20; i++) void followDataChange('macros');
    await act(async () => first.reject('busy'));
    await done;
    expect(bridge.commandNames()).toEqual(['list_macros', 'list_macros']);
    expect(store().macros).toEqual([macroMeta('z')]);
  });

  it('drops the selected macro when it was deleted elsewhere', async () => {
    installFakeBridge().answer('list_macros', []);
    useAppStore.setState({ selectedId: 'a', selectedMacro: macro('a'), selectionType: 'macro' });
    await followDataChange('macros');
    expect(store()).toMatchObject({ selectedId: null, selectedMacro: null, selectionType: null });
  });
});
