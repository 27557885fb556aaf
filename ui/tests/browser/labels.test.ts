import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { LANGUAGES } from '../../src/i18n/languages';
import { translate } from '../../src/i18n/translate';
import type { TKey } from '../../src/i18n/types';
import { misfits } from './fit';
import { FIRST_RUN_SEEN, browserSuite } from './harness';

// The window as it first opens.
const DEFAULT = { width: 900, height: 600 };
const T = '2025-01-15T05:30:05+00:00';
const DATA = {
  list_macros: [{ id: 'm1', name: 'Makro', event_count: 2, updated_at: T, folder: null }],
  load_macro: {
    version: 1,
    id: 'm1',
    name: 'Makro',
    description: '',
    created_at: T,
    updated_at: T,
    folder: null,
    coord_origin: null,
    events: [
      { type: 'key_down', delay: 10, vk: 65 },
      { type: 'key_up', delay: 10, vk: 65 },
    ],
  },
  list_scripts: [{ id: 's1', name: 'Skript', description: '', updated_at: T, folder: null }],
  load_script: {
    id: 's1',
    name: 'Skript',
    description: '',
    content: 'WAIT 100\n',
    created_at: T,
    updated_at: T,
    folder: null,
  },
  get_mcp_token: 'token',
  list_images: [],
  list_schedules: [],
  get_log_entries: [],
};

const COMPLETE = LANGUAGES.filter((l) => l.coverage === 'full').map((l) => l.code);

const box = async (page: Page, selector: string) => {
  const b = (await page.locator(selector).first().boundingBox())!;
  return { x: Math.round(b.x), y: Math.round(b.y), width: Math.round(b.width), height: Math.round(b.height) };
};

browserSuite('labels at the default window size', (open) => {
  it.each(COMPLETE)('%s: no button is cut, and the run buttons keep their places', async (lang) => {
    const { page, mock, screenshot } = await open({
      viewport: DEFAULT,
      storage: { ...FIRST_RUN_SEEN, velistra_lang: lang },
      answers: DATA,
    });
    page.setDefaultTimeout(5000);
    const tr = (key: TKey) => translate(lang, key);
    const fits = async (where: string, root = 'body') =>
      expect(await misfits(page, root, { wrapped: 'allowed' }), where).toEqual([]);

    await page.waitForSelector('[data-view="welcome"]');
    await fits('REC tab, nothing selected');
    await screenshot(`labels-${lang}-rec`);

    // Play, pause and resume take turns in one place, and Stop stays where it was: a second
    // click lands on the button the first one showed.
    await page.click('[data-item-id="m1"]');
    await page.waitForSelector('[data-view="macro"] [data-row-start]');
    await fits('a macro selected');
    const first = '[data-view="control-bar"] > button.btn';
    const stop = '[data-view="control-bar"] > button.btn-ghost';
    const idle = await box(page, first);
    await page.click(first);
    await page.waitForSelector(stop);
    const playing = { first: await box(page, first), stop: await box(page, stop) };
    await fits('playing', '[data-view="control-bar"]');
    await page.click(first);
    await page.getByRole('button', { name: translate(lang, 'play.resume', { key: 'F6' }) }).waitFor();
    const paused = { first: await box(page, first), stop: await box(page, stop) };
    await fits('paused', '[data-view="control-bar"]');
    await screenshot(`labels-${lang}-paused`);
    expect({ playing: playing.first, paused: paused.first }, 'pause and resume').toEqual({
      playing: idle,
      paused: idle,
    });
    expect(paused.stop, 'stop').toEqual(playing.stop);
    await mock((m) => m.emit('playback_stopped', 'Makro'));
    await page.waitForSelector(stop, { state: 'detached' });

    await page.click('[data-view="sidebar"] button.btn-record');
    await page.waitForSelector('[data-view="recording"]');
    await fits('recording', '[data-view="sidebar"]');
    await mock((m) => m.emit('recording_cancelled'));

    await page.getByRole('tab').nth(1).click();
    await page.click('[data-item-id="s1"]');
    await page.waitForSelector('[data-view="script"] .cm-editor');
    await page.getByRole('button', { name: tr('editor.show_ref') }).click();
    await fits('SCR tab with the reference');
    await screenshot(`labels-${lang}-scr`);

    await page.getByRole('button', { name: tr('sidebar.more'), exact: true }).click();
    await fits('More menu', '[role="menu"]');
    await page.keyboard.press('Escape');

    // Each dialog, tab by tab.
    const dialogs: [TKey, TKey | null][] = [
      ['sidebar.hotkey_title', null],
      ['sidebar.help_title', null],
      ['sidebar.more', 'sidebar.scheduler_title'],
      ['sidebar.more', 'sidebar.images_title'],
    ];
    for (const [button, entry] of dialogs) {
      if (!(await page.getByRole('button', { name: tr(button), exact: true }).isVisible())) continue;
      await page.getByRole('button', { name: tr(button), exact: true }).click();
      if (entry)
        await page
          .getByRole('menuitem')
          .or(page.getByRole('button'))
          .filter({ hasText: tr(entry) })
          .first()
          .click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      const tabs = dialog.getByRole('tab');
      const count = Math.max(1, await tabs.count());
      for (let i = 0; i < count; i++) {
        if ((await tabs.count()) > 0) await tabs.nth(i).click();
        await fits(`${entry ?? button}, tab ${i + 1}`, '[role="dialog"]');
      }
      await screenshot(`labels-${lang}-${entry ?? button}`);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
  });

  // What a new user meets first: the three steps of the onboarding, then the setup check's dialog.
  it.each(COMPLETE)('%s: no button of the first-run dialogs is cut', async (lang) => {
    const { page, screenshot } = await open({
      viewport: DEFAULT,
      storage: { velistra_help_seen: '1', velistra_lang: lang },
      answers: {
        ...DATA,
        check_platform_setup: {
          os: 'linux',
          xdotool: false,
          wmctrl: false,
          notify_send: false,
          zenity_or_kdialog: false,
          accessibility_granted: true,
          needs_setup: true,
        },
      },
    });
    page.setDefaultTimeout(5000);
    const fits = async (where: string) =>
      expect(await misfits(page, '[role="dialog"]', { wrapped: 'allowed' }), where).toEqual([]);
    for (let step = 1; step <= 3; step++) {
      await page.getByRole('dialog', { name: translate(lang, `onboarding.step${step}_title` as TKey) }).waitFor();
      await fits(`onboarding, step ${step}`);
      const next = translate(lang, step < 3 ? 'onboarding.next' : 'onboarding.start');
      await page.getByRole('dialog').getByRole('button', { name: next, exact: true }).click();
    }
    await page.getByRole('dialog', { name: translate(lang, 'setup.title') }).waitFor();
    await fits('setup check');
    await screenshot(`labels-${lang}-setup`);
  });

  // The update dialog as an offer finds the user, and once the update is installed.
  it.each(COMPLETE)('%s: no button of the update dialog is cut', async (lang) => {
    const { page, screenshot } = await open({
      viewport: DEFAULT,
      storage: { ...FIRST_RUN_SEEN, velistra_lang: lang },
      answers: DATA,
    });
    page.setDefaultTimeout(10_000);
    // The sidebar asks a while after it shows; the installer says it has finished.
    await page.evaluate(() => {
      const m = window.__velistraMock!;
      m.answerOp('updater:check', { version: '99.0.0', body: 'Fixes.', date: null });
      m.answerOp('updater:download-and-install', () => {
        m.emit('updater://progress', { event: 'Finished' });
        return null;
      });
    });
    const dialog = page.locator('[data-dialog="update"]');
    const fits = async (where: string) =>
      expect(await misfits(page, '[data-dialog="update"]', { wrapped: 'allowed' }), where).toEqual([]);
    await dialog.getByRole('button', { name: translate(lang, 'updater.download_install') }).waitFor();
    await fits('an update offered');
    await dialog.getByRole('button', { name: translate(lang, 'updater.download_install') }).click();
    await dialog.getByRole('button', { name: translate(lang, 'updater.restart') }).waitFor();
    await fits('installed');
    await screenshot(`labels-${lang}-update`);
  });

  it('the validation box breaks a long line instead of cutting it', async () => {
    const long = `不明なコマンド: 'X' — ${'WAIT/KEY/TYPE/MOUSE_MOVE/CLICK/SCROLL/LOOP/'.repeat(4)}END`;
    const { page, screenshot } = await open({
      viewport: DEFAULT,
      storage: FIRST_RUN_SEEN,
      answers: { ...DATA, validate_script: [{ line: 1, message: long }] },
    });
    await page.getByRole('tab').nth(1).click();
    await page.click('[data-item-id="s1"]');
    await page.click('[data-view="script"] .cm-content');
    await page.keyboard.type('X');
    const errors = page.locator('[data-view="script-errors"]');
    await errors.waitFor();
    await screenshot('validation-long-line');
    const sizes = await errors.evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));
    expect(sizes.scroll, 'nothing beyond the right edge').toBeLessThanOrEqual(sizes.client);
    expect(await errors.textContent()).toContain(long);
  });

  it('the status line of an export moves nothing below it', async () => {
    const { page, screenshot } = await open({
      viewport: DEFAULT,
      storage: FIRST_RUN_SEEN,
      answers: { ...DATA, export_data: { macro_count: 1, script_count: 1 } },
    });
    const row = '[data-item-id="m1"]';
    await page.waitForSelector(row);
    const before = { tabs: await box(page, '[role="tablist"]'), row: await box(page, row) };
    await page.getByRole('button', { name: 'More', exact: true }).click();
    await page.getByRole('menuitem').or(page.getByRole('button')).filter({ hasText: 'Export' }).first().click();
    await page.getByRole('status').waitFor();
    await screenshot('export-status');
    expect({ tabs: await box(page, '[role="tablist"]'), row: await box(page, row) }).toEqual(before);
  });
});
