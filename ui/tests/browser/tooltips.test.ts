import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { FIRST_RUN_SEEN, browserSuite } from './harness';

const tip = (page: Page) => page.getByRole('tooltip');
const T = '2026-01-01T00:00:00Z';
const meta = (id: string, name: string) => ({ id, name, event_count: 0, updated_at: T, folder: null });

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

browserSuite('tooltips', (open) => {
  it("shows the History button's tip inside the window, beside it and clear of the Clear button", async () => {
    const { page, screenshot } = await open({ storage: FIRST_RUN_SEEN, answers: { list_log_entries: [] } });
    const history = page.getByRole('button', { name: 'History' });
    await history.click();
    await page.mouse.move(450, 400);
    await history.hover();
    await expect.poll(() => tip(page).textContent()).toBe('History');
    // While the pointer is on it the web view has no title of its own to show.
    expect(await history.getAttribute('title')).toBeNull();
    const shown = (await tip(page).boundingBox())!;
    expect(shown.x).toBeGreaterThanOrEqual(0);
    expect(shown.x + shown.width).toBeLessThanOrEqual(900);
    expect(overlaps(shown, (await page.getByRole('button', { name: 'Clear' }).boundingBox())!)).toBe(false);
    await screenshot('tooltip-history');
    await page.mouse.move(450, 400);
    await expect.poll(() => tip(page).count()).toBe(0);
    expect(await history.getAttribute('title')).toBe('History');
  });

  it('never stays over other controls: the next item, a click that opens a dialog, a control gone', async () => {
    const { page } = await open({
      storage: FIRST_RUN_SEEN,
      answers: { list_macros: [meta('a', 'Alpha'), meta('b', 'Beta')] },
    });
    const alpha = page.locator('span[title="Alpha"]');
    await alpha.hover();
    await expect.poll(() => tip(page).textContent()).toBe('Alpha');
    // Onto the next item: the first tip goes at once, the next one comes after its own rest.
    await page.locator('span[title="Beta"]').hover();
    expect(await tip(page).count()).toBe(0);
    await expect.poll(() => tip(page).textContent()).toBe('Beta');

    const help = page.getByTitle('Help');
    await help.hover();
    await expect.poll(() => tip(page).textContent()).toBe('Help');
    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(1);
    await page.waitForTimeout(800);
    expect(await tip(page).count()).toBe(0);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);

    // A control that goes from under a still pointer takes its tip with it.
    const more = page.getByTitle('More');
    await more.hover();
    await expect.poll(() => tip(page).textContent()).toBe('More');
    await page.evaluate(() => document.querySelector('[data-tip="More"]')!.remove());
    await expect.poll(() => tip(page).count(), { timeout: 1000 }).toBe(0);
  });
});
