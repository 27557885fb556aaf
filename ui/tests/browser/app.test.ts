import { expect, it } from 'vitest';
import { FIRST_RUN_SEEN, browserSuite } from './harness';

const box = (page: import('playwright-core').Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });

browserSuite('app frame', (open) => {
  it('"main" shows the title bar over the sidebar and the editor column, with its buttons', async () => {
    const { page, screenshot } = await open({ storage: FIRST_RUN_SEEN });
    await page.waitForSelector('[data-view="titlebar"]');
    expect(await box(page, '[data-view="titlebar"]')).toEqual({ x: 0, y: 0, width: 900, height: 32 });
    const buttons = await page
      .locator('.titlebar-btn')
      .evaluateAll((els) =>
        els.map((el) => [
          el.getAttribute('aria-label'),
          el.getBoundingClientRect().width,
          el.getBoundingClientRect().height,
        ]),
      );
    expect(buttons).toEqual([
      ['Minimize', 46, 31],
      ['Maximize', 46, 31],
      ['Close', 46, 31],
    ]);
    expect(await box(page, '[data-pane="sidebar"]')).toMatchObject({ x: 0, y: 32, width: 224, height: 568 });
    expect(await box(page, '[data-view="control-bar"]')).toMatchObject({ x: 228 });
    await page.hover('.titlebar-btn-close');
    await expect
      .poll(() => page.locator('.titlebar-btn-close').evaluate((el) => getComputedStyle(el).backgroundColor))
      .toBe('rgb(196, 43, 28)');
    await screenshot('app-main');
    // The window buttons reach the shell; the bar's own presses are the shell's drag.
    await page.click('[aria-label="Minimize"]');
    expect(await page.locator('[data-drag-region]').first().getAttribute('data-view')).toBe('titlebar');
    expect(await page.evaluate(() => window.__velistraMock!.ops.map((o) => o.name))).toContain('window:minimize');
  });

  it('dragging the divider changes the sidebar width, keeps it in bounds and stores it', async () => {
    const { page } = await open({ storage: FIRST_RUN_SEEN });
    const divider = await box(page, '[data-resizer]');
    const y = divider.y + 200;
    await page.mouse.move(divider.x + 2, y);
    await page.mouse.down();
    await page.mouse.move(divider.x + 62, y, { steps: 4 });
    await page.mouse.up();
    const width = () => page.locator('[data-pane="sidebar"]').evaluate((el) => el.getBoundingClientRect().width);
    expect(await width()).toBe(284);
    expect(await page.evaluate(() => localStorage.getItem('velistra_sidebar_width'))).toBe('284');
    await page.mouse.move(286, y);
    await page.mouse.down();
    await page.mouse.move(900, y, { steps: 3 });
    await page.mouse.up();
    expect(await width()).toBe(400);
    await page.reload();
    await page.waitForSelector('[data-pane="sidebar"]');
    expect(await width()).toBe(400);
  });

  it('shows the port error banner until it is dismissed', async () => {
    const { page, mock, screenshot } = await open({ storage: { ...FIRST_RUN_SEEN, velistra_lang: 'ja' } });
    await page.waitForFunction(() => window.__velistraMock!.isReady());
    await mock((m) =>
      m.emit(
        'mcp_port_error',
        'MCPサーバーのポート39000が使用中です。別のアプリが占有している可能性があります。設定からポートを変更してvelistraを再起動してください。',
      ),
    );
    const banner = page.locator('[data-banner="port-error"]');
    await banner.waitFor();
    expect(await banner.textContent()).toMatch(/^⚠ MCPサーバーのポート39000が使用中です。/);
    expect(await box(page, '[data-banner="port-error"]')).toMatchObject({ y: 32, width: 900 });
    await screenshot('app-port-error');
    await banner.getByRole('button', { name: '閉じる' }).click();
    expect(await banner.count()).toBe(0);
  });

  it('"mini_player" shows the mini view at 300×56, with the state it polls', async () => {
    const { page, mock, screenshot } = await open({
      label: 'mini_player',
      viewport: { width: 300, height: 56 },
      answers: { is_playing: true },
    });
    const status = page.locator('[data-status]');
    await expect.poll(() => status.textContent()).toBe('velistra — Playing');
    expect(await box(page, '[data-view="mini-player"]')).toEqual({ x: 0, y: 0, width: 300, height: 56 });
    expect(
      await page
        .locator('button')
        .evaluateAll((els) => els.map((el) => [el.textContent, el.getBoundingClientRect().width])),
    ).toEqual([
      ['⏸', 24],
      ['⏹', 24],
      ['✕', 24],
    ]);
    await screenshot('mini-playing');
    await page.click('[title="Pause"]');
    await expect.poll(() => status.textContent()).toBe('velistra — Paused');
    await screenshot('mini-paused');
    // A press on the text moves the window; one on a button does not.
    await page.mouse.click(60, 28);
    await page.click('[title="Close"]');
    expect(await mock((m) => m.commandNames().filter((c) => !c.startsWith('is_')))).toEqual([
      'pause_playback',
      'start_mini_player_drag',
      'close_mini_player',
    ]);
    await mock((m) => {
      m.answer('is_playing', false);
      m.emit('playback_stopped', 'M');
    });
    await expect.poll(() => status.textContent()).toBe('velistra — Idle');
    await screenshot('mini-idle');
  });

  it('the mini player asks inside its window before it discards a recording', async () => {
    const { page, mock, screenshot } = await open({
      label: 'mini_player',
      viewport: { width: 300, height: 56 },
      answers: { is_recording: true },
      storage: { velistra_lang: 'ja' },
    });
    await expect.poll(() => page.textContent('[data-status]')).toBe('velistra — 記録中');
    await page.click('[title="停止"]');
    expect(await page.textContent('[data-status]')).toBe('記録を破棄しますか？');
    const discard = await box(page, 'button >> text=破棄');
    expect(discard.x + discard.width).toBeLessThanOrEqual(300);
    await screenshot('mini-discard');
    await page.click('button >> text=破棄');
    await expect
      .poll(() => mock((m) => m.commandNames().filter((c) => !c.startsWith('is_'))))
      .toEqual(['cancel_recording']);
  });

  it('shows release notes that hold HTML as text', async (ctx) => {
    const notes = '<img src="/icons/32x32.png" onerror="alert(1)"><b>bold</b>\nsecond line';
    const { page, screenshot } = await open({});
    // The Sidebar opens the dialog by itself when its start-up check finds an update.
    if (await page.locator('[data-view="sidebar"]:empty').count()) ctx.skip();
    await page.evaluate(
      (body) => window.__velistraMock!.answerOp('updater:check', { version: '1.0.0', body, date: null }),
      notes,
    );
    const dialog = page.locator('[data-dialog="update"]');
    await dialog.waitFor({ timeout: 10_000 });
    expect(await dialog.locator('[data-release-notes]').textContent()).toBe(notes);
    expect(await dialog.locator('img, b').count()).toBe(0);
    await screenshot('update-available');
  });
});
