import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { FIRST_RUN_SEEN, browserSuite } from './harness';

const T = '2025-01-15T05:30:05+00:00';

const top = (page: Page) =>
  page
    .locator('[role="dialog"]')
    .last()
    .evaluate((el) => el.getBoundingClientRect().top);
const focusInDialog = (page: Page) =>
  page.evaluate(() => document.querySelector('[role="dialog"]')!.contains(document.activeElement));

browserSuite('dialogs and lists', (open) => {
  it('the title bar stays usable above a dialog, which keeps its top, holds the focus and closes on Escape', async () => {
    const { page, screenshot } = await open({ storage: FIRST_RUN_SEEN });
    await page.click('button[aria-label="Settings"]');
    await page.waitForSelector('[role="dialog"]');
    // What lies under the title bar is the bar itself, not the backdrop.
    expect(await page.evaluate(() => !!document.elementFromPoint(200, 16)?.closest('[data-view="titlebar"]'))).toBe(
      true,
    );
    await page.click('[aria-label="Minimize"]');
    expect(await page.evaluate(() => window.__velistraMock!.ops.map((o) => o.name))).toContain('window:minimize');
    expect(await page.locator('[role="dialog"]').count()).toBe(1);

    const first = await top(page);
    for (const tab of await page.getByRole('dialog').getByRole('tab').all()) {
      await tab.click();
      expect(await top(page)).toBe(first);
    }
    await screenshot('settings-anchored');

    // Tab and Shift+Tab go round inside the dialog.
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      expect(await focusInDialog(page), `after ${i + 1} presses`).toBe(true);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
  });

  it('during the first start the title bar still moves and closes the window', async () => {
    const { page } = await open({});
    await page.waitForSelector('[role="dialog"]');
    expect(await page.evaluate(() => document.elementFromPoint(300, 16)?.closest('[data-drag-region]') !== null)).toBe(
      true,
    );
    await page.click('[aria-label="Close"]');
    expect(await page.evaluate(() => window.__velistraMock!.ops.map((o) => o.name))).toContain('window:close');
  });

  it('an error line does not move the dialog', async () => {
    const { page, mock } = await open({ storage: FIRST_RUN_SEEN });
    await mock((m) => m.fail('create_schedule', 'スケジュールの保存に失敗しました'));
    await page.getByRole('button', { name: 'More', exact: true }).click();
    await page.getByRole('menuitem').or(page.getByRole('button')).filter({ hasText: 'Scheduler' }).first().click();
    await page.getByRole('dialog').getByRole('button', { name: '＋ New Schedule' }).click();
    const before = await top(page);
    await page.getByRole('dialog').locator('button[type="submit"]').click();
    await page.getByRole('dialog').getByRole('alert').first().waitFor();
    expect(await top(page)).toBe(before);
  });

  it('an open add-step form pushes the steps below it as it grows', async () => {
    const events = [0, 1, 2, 3].map((i) => ({ type: 'wait', delay: 100 + i }));
    const macro = {
      version: 1,
      id: 'm1',
      name: 'M',
      description: '',
      created_at: T,
      updated_at: T,
      folder: null,
      coord_origin: null,
      events,
    };
    const { page, screenshot } = await open({
      storage: FIRST_RUN_SEEN,
      answers: {
        list_macros: [{ id: 'm1', name: 'M', event_count: 4, updated_at: T, folder: null }],
        load_macro: macro,
      },
    });
    await page.click('[data-item-id="m1"]');
    await page.waitForSelector('[data-row-start="1"]');
    await page.locator('[data-insert-zone]').first().click();
    await page.getByLabel('kind').selectOption('mouse_move');
    const overlap = () =>
      page.evaluate(() => {
        const blocks = [...document.querySelectorAll<HTMLElement>('[data-block]')].map((b) =>
          b.getBoundingClientRect(),
        );
        blocks.sort((a, b) => a.top - b.top);
        return blocks.some((b, i) => i > 0 && b.top < blocks[i - 1]!.bottom - 0.5);
      });
    await expect.poll(overlap).toBe(false);
    await screenshot('step-form-mouse-move');
    // Step 1 under the form takes its own clicks.
    const row = (await page.locator('[data-row-start="1"]').boundingBox())!;
    expect(
      await page.evaluate(
        ([x, y]) => !!document.elementFromPoint(x!, y!)?.closest('[data-row-start="1"]'),
        [row.x + 40, row.y + row.height / 2],
      ),
    ).toBe(true);
  });

  it('the lists show what others stored as the native side tells of it', async () => {
    const { page, mock } = await open({ storage: FIRST_RUN_SEEN });
    await page.getByRole('tab').nth(1).click();
    await mock((m) => {
      m.answer('list_scripts', [
        { id: 's9', name: 'From an agent', description: '', updated_at: '2025-01-15T05:30:05+00:00', folder: null },
      ]);
      m.emit('data_changed', 'scripts');
    });
    await page.waitForSelector('[data-item-id="s9"]');
    await mock((m) => {
      m.answer('list_scripts', []);
      m.emit('data_changed', 'scripts');
    });
    await page.waitForSelector('[data-item-id="s9"]', { state: 'detached' });
  });

  it('the console shows "[ERROR] " lines as errors', async () => {
    const script = {
      id: 's1',
      name: 'S',
      description: '',
      content: 'PRINT "x"\n',
      created_at: T,
      updated_at: T,
      folder: null,
    };
    const { page, mock } = await open({
      storage: FIRST_RUN_SEEN,
      answers: {
        list_scripts: [{ id: 's1', name: 'S', description: '', updated_at: T, folder: null }],
        load_script: script,
      },
    });
    await page.getByRole('tab').nth(1).click();
    await page.click('[data-item-id="s1"]');
    await mock((m) => ['one', '[ERROR] broke', 'two'].forEach((l) => m.emit('script_print', l)));
    const lines = page.locator('[data-console-lines]');
    await expect.poll(() => lines.textContent()).toBe('one\n[ERROR] broke\ntwo');
    const colours = await lines
      .locator('span')
      .evaluateAll((els) => els.map((el) => [el.textContent, getComputedStyle(el).color]));
    expect(colours).toEqual([
      ['one\n', 'rgb(74, 222, 128)'],
      ['[ERROR] broke\n', 'rgb(248, 113, 113)'],
      ['two', 'rgb(74, 222, 128)'],
    ]);
  });
});
