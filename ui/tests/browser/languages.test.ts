import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { DICTIONARIES } from '../../src/i18n/dictionaries';
import { en, untranslated } from '../../src/i18n/en';
import { LANGUAGES, type LangCode } from '../../src/i18n/languages';
import { translate } from '../../src/i18n/translate';
import type { TKey } from '../../src/i18n/types';
import { browserSuite } from './harness';

const KEYS = Object.keys(en) as TKey[];
const FIRST_RUN_DONE = { velistra_help_seen: '1', velistra_onboarding_v1: '1', velistra_platform_setup_v1: '1' };
const SHOTS: string[] = ['zh-CN', 'ko', 'de', 'ru'];
// The More menu's language entry is English in every language, so that anyone finds it; the
// untranslated texts are English in every language but Japanese.
const fixedEnglish = (code: LangCode) => ['Language', ...(code === 'ja' ? [] : Object.values(untranslated))];

/** A text as a pattern that matches it with any value in its placeholders. */
const pattern = (text: string) =>
  new RegExp(
    `^${text
      .split(/\{\w+\}/)
      .map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
      .join('.+')}$`,
    's',
  );
/** Texts such as "{n}s" say too little to tell one language from another (a tool name ends in "s"). */
const telling = (text: string) =>
  (text.replace(/\{\w+\}/g, '').match(/\p{L}/gu) ?? []).length >= 3 || !text.includes('{');

/**
 * The English texts the page must not show in `code`: for a full-coverage language those of every
 * key whose text there differs from English or is missing, for a partial one those of its seven
 * keys; unless the text is also one the language shows for some key (two keys may share an
 * English text, and a partial language shows English for the rest).
 */
function englishLeftovers(code: LangCode) {
  const dict = DICTIONARIES[code];
  const full = LANGUAGES.find((l) => l.code === code)!.coverage === 'full';
  const own = (full ? Object.values(dict) : KEYS.map((k) => translate(code, k))).filter(telling).map(pattern);
  const owed = KEYS.filter((k) => (full || dict[k] !== undefined) && dict[k] !== en[k] && telling(en[k]));
  return (text: string) => (own.some((p) => p.test(text)) ? [] : owed.filter((k) => pattern(en[k]).test(text)));
}

/** Every text the page shows: text nodes, placeholders and tooltips (dialogs are outside the root). */
const pageTexts = (page: Page) =>
  page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n.textContent ?? '');
    for (const el of document.querySelectorAll('body *')) {
      for (const a of ['placeholder', 'title']) out.push(el.getAttribute(a) ?? '');
    }
    return [...new Set(out.map((s) => s.trim()).filter((s) => s !== ''))];
  });

browserSuite('languages', (open) => {
  it.each(LANGUAGES.map((l) => l.code))(
    '%s: main layout, More menu, scheduler and help show no key names and no English left over',
    async (code) => {
      const { page, screenshot } = await open({ storage: { velistra_lang: code, ...FIRST_RUN_DONE } });
      await page.waitForSelector('[data-view="sidebar"]');
      expect(await page.evaluate(() => document.documentElement.lang)).toBe(code);
      const leftovers = englishLeftovers(code);
      const check = async (where: string, own: TKey) => {
        const texts = await pageTexts(page);
        // Something of the language itself is there (the partial languages translate these too).
        expect(texts, where).toContain(translate(code, own));
        const keyNames = texts.filter((text) => (KEYS as string[]).includes(text));
        const english = texts
          .filter((text) => !fixedEnglish(code).includes(text))
          .flatMap((text) => leftovers(text).map((k) => `${k}: ${text}`));
        expect({ where, keyNames, english }).toEqual({ where, keyNames: [], english: [] });
      };

      await check('REC tab', 'macro.empty');
      if (SHOTS.includes(code)) await screenshot(`lang-${code}`);
      await page.getByRole('tab').nth(1).click();
      await check('SCR tab', 'script.new');
      await page.getByRole('button', { name: translate(code, 'sidebar.more'), exact: true }).click();
      await page.waitForSelector('[role="menu"]');
      await check('More menu', 'script.new');
      if (SHOTS.includes(code)) await screenshot(`lang-${code}-menu`);
      await page
        .getByRole('menuitem')
        .or(page.getByRole('button'))
        .filter({ hasText: translate(code, 'sidebar.scheduler_title') })
        .first()
        .click();
      await page.waitForSelector('[role="dialog"]');
      await check('Scheduler', 'schedule.new_btn');
      await page.keyboard.press('Escape');
      await page.waitForSelector('[role="dialog"]', { state: 'detached' });

      await page.getByRole('button', { name: translate(code, 'sidebar.help_title'), exact: true }).click();
      const tabs = page.getByRole('dialog').getByRole('tab');
      await tabs.first().waitFor();
      for (let i = 0; i < (await tabs.count()); i++) {
        await tabs.nth(i).click();
        await check(`Help, tab ${i + 1}`, 'help.title');
      }
      if (SHOTS.includes(code)) await screenshot(`lang-${code}-help`);
    },
  );
});
