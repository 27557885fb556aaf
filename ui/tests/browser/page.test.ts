import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, inject, it } from 'vitest';
import { browserSuite } from './harness';

browserSuite('the built page', (open) => {
  it('is built into exactly the four embedded files', () => {
    const dist = inject('pagesDir');
    const files = readdirSync(dist, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => join(e.parentPath ?? e.path, e.name).slice(dist.length + 1))
      .sort();
    expect(files).toEqual(['assets/index.css', 'assets/index.js', 'icons/32x32.png', 'index.html']);
    // The production bundle: React's development warnings are not in it.
    expect(readFileSync(join(dist, 'assets/index.js'), 'utf8')).not.toContain('Invalid hook call');
  });

  it('loads its one script, style sheet and icon from its own origin under the policy', async () => {
    const { page, screenshot } = await open();
    const files = await page.evaluate(() => ({
      scripts: [...document.scripts].map((s) => [s.type, s.getAttribute('src')]),
      sheets: [...document.styleSheets].map((s) => s.href && new URL(s.href).pathname),
      loaded: [...new Set(performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname))].sort(),
    }));
    expect(files).toEqual({
      scripts: [['module', '/assets/index.js']],
      sheets: ['/assets/index.css'],
      loaded: ['/assets/index.css', '/assets/index.js', '/icons/32x32.png'],
    });
    expect(
      await page.locator('.titlebar-icon').evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]),
    ).toEqual([32, 32]);
    expect(await page.title()).toBe('velistra');
    await screenshot('page-default');
  });

  it('sets the page language from the stored one', async () => {
    const { page } = await open({ label: 'mini_player', storage: { velistra_lang: 'ja' } });
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('ja');
    // A browser whose own language differs offers no translation of the UI's own texts.
    expect(await page.evaluate(() => document.documentElement.translate)).toBe(false);
    await expect.poll(() => page.textContent('[data-view="mini-player"]')).toContain('待機中');
  });

  it('shows the mini player view in the window labelled "mini_player"', async () => {
    const { page } = await open({ label: 'mini_player' });
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('mini-player');
  });
});
