import { expect, it } from 'vitest';
import { LANGUAGES } from '../../src/i18n/languages';
import { translate } from '../../src/i18n/translate';
import { misfits } from './fit';
import { FIRST_RUN_SEEN, browserSuite } from './harness';

const MIN = { width: 700, height: 500 };
const T = '2025-01-15T05:30:05+00:00';
const MACRO = {
  version: 1,
  id: 'm1',
  name: 'Makro',
  description: '',
  created_at: T,
  updated_at: T,
  folder: null,
  coord_origin: null,
  events: [
    { type: 'wait', delay: 100 },
    { type: 'key_down', delay: 10, vk: 65 },
    { type: 'key_up', delay: 10, vk: 65 },
    { type: 'wait', delay: 200 },
  ],
};
const SCRIPT = {
  id: 's1',
  name: 'Skript',
  description: '',
  content: 'PRINT "hi"\n',
  created_at: T,
  updated_at: T,
  folder: null,
};
const DATA = {
  list_macros: [{ id: 'm1', name: 'Makro', event_count: 4, updated_at: T, folder: null }],
  load_macro: MACRO,
  list_scripts: [{ id: 's1', name: 'Skript', description: '', updated_at: T, folder: null }],
  load_script: SCRIPT,
};

const COMPLETE = LANGUAGES.filter((l) => l.coverage === 'full').map((l) => l.code);

browserSuite('the minimum window size', (open) => {
  it.each(COMPLETE)(
    '%s: the control bar, the script tools with the reference, the recording panel and the scheduler fit',
    async (lang) => {
      const { page, mock, screenshot } = await open({
        viewport: MIN,
        storage: { ...FIRST_RUN_SEEN, velistra_lang: lang },
        answers: DATA,
      });
      page.setDefaultTimeout(5000);
      const tr = (key: Parameters<typeof translate>[1]) => translate(lang, key);
      await page.click('[data-item-id="m1"]');
      await page.waitForSelector('[data-view="macro"] [data-row-start]');
      expect(await misfits(page, '[data-view="control-bar"]'), 'macro control bar').toEqual([]);
      await screenshot(`min-${lang}-macro`);

      await page.getByRole('tab').nth(1).click();
      await page.click('[data-item-id="s1"]');
      await page.waitForSelector('[data-view="script"] .cm-editor');
      await page.getByRole('button', { name: tr('editor.show_ref') }).click();
      await page.waitForSelector('[data-view="reference"]');
      expect(await misfits(page, '[data-view="control-bar"]'), 'script control bar').toEqual([]);
      expect(await misfits(page, '[data-view="script-tools"]'), 'script tools').toEqual([]);
      const editor = (await page.locator('[data-view="script"] .cm-editor').boundingBox())!;
      expect(editor.width, 'editor width').toBeGreaterThanOrEqual(260);
      expect(editor.height, 'editor height').toBeGreaterThanOrEqual(160);
      await screenshot(`min-${lang}-script`);

      await page.getByRole('tab').nth(0).click();
      await page.click('[data-view="sidebar"] button.btn-record');
      await page.waitForSelector('[data-view="recording"]');
      expect(await misfits(page, '[data-view="sidebar"]'), 'recording panel').toEqual([]);
      await screenshot(`min-${lang}-recording`);
      await mock((m) => m.emit('recording_cancelled'));

      await page.getByRole('button', { name: tr('sidebar.more'), exact: true }).click();
      await page
        .getByRole('menuitem')
        .or(page.getByRole('button'))
        .filter({ hasText: tr('sidebar.scheduler_title') })
        .first()
        .click();
      await page
        .getByRole('dialog')
        .getByRole('button', { name: tr('schedule.new_btn') })
        .click();
      await page.waitForSelector('[role="dialog"] select[name="triggerType"]');
      expect(await misfits(page, '[role="dialog"] form'), 'new schedule').toEqual([]);
      await screenshot(`min-${lang}-scheduler`);
    },
  );
});
