import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useLanguageStore } from '../stores/languageStore';
import { resetStores } from '../test/resetStores';
import { DICTIONARIES, MARKED_COMPLETE } from './dictionaries';
import { en, untranslated } from './en';
import { LANGUAGES, SIDEBAR_LANGUAGES, t, translate, useTranslation, type TKey } from './index';
import { PARTIAL_KEYS } from './types';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const enKeys = Object.keys(en) as TKey[];

describe('dictionaries', () => {
  it('register the 17 languages, English with a text for every key', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(Object.keys(DICTIONARIES));
    expect(LANGUAGES).toHaveLength(17);
    expect(Object.values(en).every((text) => text !== '')).toBe(true);
  });

  const full = LANGUAGES.filter((l) => l.coverage === 'full' && l.code !== 'en');

  // A full-coverage language may be filled in bit by bit; once its file marks it complete,
  // every key must be there.
  it.each(full.map((l) => [l.code, MARKED_COMPLETE[l.code] === true] as const))(
    '%s: holds only English keys, with their placeholders (complete: %s)',
    (code, complete) => {
      const texts = DICTIONARIES[code];
      for (const [key, text] of Object.entries(texts)) {
        expect(enKeys, key).toContain(key);
        expect(text, key).not.toBe('');
        expect(placeholders(text), key).toEqual(placeholders(en[key as TKey]));
      }
      if (complete) expect(enKeys.filter((k) => !(k in texts) && !(k in untranslated))).toEqual([]);
    },
  );

  it('give Japanese every key, the untranslated ones too', () => {
    expect(enKeys.filter((k) => DICTIONARIES.ja[k] === undefined)).toEqual([]);
  });

  it('mark every full-coverage language complete', () => {
    expect(full.filter((l) => MARKED_COMPLETE[l.code] !== true).map((l) => l.code)).toEqual([]);
  });

  // What a translation must carry over unchanged: command keywords and other upper-case words,
  // numbers, quoted identifiers, key and product names, symbols, line breaks and the leading icon.
  const kept = (text: string) => [
    ...[...text.matchAll(/\b[A-Z][A-Z0-9_]+\b/g)].map((m) => m[0]).filter((w) => w !== 'AI'),
    ...[...text.matchAll(/\d+(?:\.\d+)?/g)].map((m) => m[0]),
    ...[...text.matchAll(/'[^']+'|\b[a-z]+(?:_[a-z]+)+(?:\.json)?\b/g)].map((m) => m[0]),
    ...[
      ...text.matchAll(/\bEnter(?= key)|\b(?:Shift|Escape|Chrome|Notepad|Claude|curl|velistra|Windows|Linux|macOS)\b/g),
    ].map((m) => m[0]),
    ...(text.includes('Model Context Protocol') ? ['Model Context Protocol'] : []),
    ...(text.match(/[\p{So}×→＋∞⋯−]/gu) ?? []),
  ];
  const NO_KEPT_WORDS: TKey[] = ['schedule.loop_suffix', 'play.loop_times', 'common.date_locale'];
  const icon = (text: string) => /^([^\p{L}\p{N}\s({"'“«„]+)\s/u.exec(text)?.[1] ?? '';

  it.each(full.map((l) => l.code))('%s: keeps keywords, numbers, names and icons of the English text', (code) => {
    const lost: string[] = [];
    for (const [key, text] of Object.entries(DICTIONARIES[code]) as [TKey, string][]) {
      // A count's unit (Chinese, Japanese and Korean write their counter word there) and a locale tag.
      if (NO_KEPT_WORDS.includes(key)) continue;
      for (const token of kept(en[key])) if (!text.includes(token)) lost.push(`${key}: ${JSON.stringify(token)}`);
      if (!text.startsWith(icon(en[key]))) lost.push(`${key}: icon ${icon(en[key])}`);
      if ((text.match(/\n/g) ?? []).length !== (en[key].match(/\n/g) ?? []).length) lost.push(`${key}: line breaks`);
    }
    expect(lost).toEqual([]);
  });

  // One thing keeps one name in a language: titles shown in several places, and the buttons that
  // help texts send the user to.
  const sameName: TKey[][] = [
    ['schedule.title', 'sidebar.scheduler_title', 'help.tab.scheduler'],
    ['images.title', 'sidebar.images_title'],
    ['hotkey.title', 'sidebar.hotkey_title'],
    ['schedule.once', 'help.scheduler.once_label'],
    ['schedule.interval', 'help.scheduler.interval_label'],
  ];
  const quoted: [TKey, TKey, (label: string) => string][] = [
    ['script.empty_hint', 'script.new', (l) => l],
    ['help.rec.manage_convert', 'editor.to_scr', (l) => l],
    ['help.scr.coord_body', 'editor.pick_coord', (l) => l],
    ['help.scr.run_body', 'play.execute', (l) => `▶ ${l.replace(/\s*\(\{key\}\)$/, '')}`],
    ['help.scheduler.step2', 'schedule.new_btn', (l) => l],
    ['help.scheduler.step3', 'schedule.add', (l) => l],
    ['help.rec.manage_rename', 'common.rename', (l) => l],
    ['help.rec.manage_delete', 'common.delete', (l) => l],
    ['help.rec.manage_duplicate', 'common.duplicate', (l) => l],
    ['help.scr.write_body', 'editor.show_ref', (l) => l],
    ['help.scheduler.body', 'sidebar.scheduler_title', (l) => `🕐 ${l}`],
    ['help.scheduler.step1', 'sidebar.scheduler_title', (l) => `🕐 ${l}`],
    ['help.mcp.token_note', 'hotkey.mcp_url_copy', (l) => l],
  ];
  it.each(['en', ...full.map((l) => l.code)] as const)('%s: names each thing alike, in help texts too', (code) => {
    const d = DICTIONARIES[code];
    for (const [first, ...others] of sameName) for (const key of others) expect(d[key], key).toBe(d[first!]);
    for (const [key, label, shown] of quoted) expect(d[key], key).toContain(shown(d[label]!));
  });

  it('list the languages in the settings order, and in the Sidebar with Japanese first', () => {
    const settings = [
      ['en', 'English'],
      ['ja', '日本語'],
      ['zh-CN', '简体中文'],
      ['zh-TW', '繁體中文'],
      ['ko', '한국어'],
      ['de', 'Deutsch'],
      ['fr', 'Français'],
      ['es', 'Español'],
      ['pt-BR', 'Português (BR)'],
      ['ru', 'Русский'],
      ['pl', 'Polski'],
      ['tr', 'Türkçe'],
      ['vi', 'Tiếng Việt'],
      ['id', 'Bahasa Indonesia'],
      ['it', 'Italiano'],
      ['nl', 'Nederlands'],
      ['uk', 'Українська'],
    ];
    expect(LANGUAGES.map((l) => [l.code, l.name])).toEqual(settings);
    expect(SIDEBAR_LANGUAGES.map((l) => [l.code, l.name])).toEqual([settings[1], settings[0], ...settings.slice(2)]);
  });

  it.each(LANGUAGES.filter((l) => l.coverage === 'partial').map((l) => l.code))(
    '%s: holds exactly the seven partial keys, with their placeholders',
    (code) => {
      const texts = DICTIONARIES[code];
      expect(Object.keys(texts).sort()).toEqual([...PARTIAL_KEYS].sort());
      for (const key of PARTIAL_KEYS) {
        expect(texts[key], key).toBeTruthy();
        expect(placeholders(texts[key]!)).toEqual(placeholders(en[key]));
      }
    },
  );
});

describe('translate', () => {
  it.each([
    ['pl', 'macro.empty', 'Brak makr'],
    ['pl', 'common.save', 'Save'],
    ['ja', 'common.save', '保存'],
    ['de', 'common.save', 'Speichern'],
    ['pt', 'common.save', 'Save'],
    ['zh', 'common.save', 'Save'],
    ['', 'common.save', 'Save'],
    ['ja', 'no.such_key', 'no.such_key'],
  ])('%s %s gives %s', (lang, key, text) => {
    expect(translate(lang, key as TKey, undefined)).toBe(text);
  });

  it.each([
    ['every placeholder of a name', 'play.start', { key: 'F5' }, 'Play (F5)'],
    [
      'numbers as text',
      'data.import_done_skipped',
      { m: 3, s: 0, k: 1 },
      'Imported 3 macro(s) / 0 script(s) (1 skipped)',
    ],
    ['replacement patterns as typed', 'data.import_fail', { e: "$& $$ $' $`" }, "Import failed: $& $$ $' $`"],
    ['no change without placeholders', 'common.save', { key: 'x' }, 'Save'],
    ['placeholders without a value stay', 'data.export_done', { m: 2 }, 'Exported 2 macro(s) / {s} script(s)'],
    ['a value filled by a later entry', 'data.export_fail', { e: '{n} errors', n: 4 }, 'Export failed: 4 errors'],
  ])('fills in %s', (_what, key, params, text) => {
    expect(translate('en', key as TKey, params)).toBe(text);
  });

  it.each(LANGUAGES.map((l) => l.code))('%s: schedule.next_run shows the date', (code) => {
    expect(translate(code, 'schedule.next_run', { date: '2025/1/15 14:30' })).toContain('2025/1/15 14:30');
  });
});

describe('LanguageStore and useTranslation', () => {
  it.each([
    [null, 'en'],
    ['', 'en'],
    ['ja', 'ja'],
    ['pt', 'pt'],
  ])('reads the stored language %j as %s', (stored, lang) => {
    if (stored !== null) localStorage.setItem('velistra_lang', stored);
    resetStores();
    expect(useLanguageStore.getState().lang).toBe(lang);
  });

  it('re-renders in the new language, stores it and sets the page language', () => {
    function Tagline() {
      const { t: tr, lang } = useTranslation();
      return <p data-lang={lang}>{tr('app.tagline')}</p>;
    }
    render(<Tagline />);
    expect(screen.getByText('Macro Automation Tool')).toBeInTheDocument();
    act(() => useLanguageStore.getState().setLang('ja'));
    expect(screen.getByText('マクロ自動化ツール')).toHaveAttribute('data-lang', 'ja');
    expect(localStorage.getItem('velistra_lang')).toBe('ja');
    expect(document.documentElement.lang).toBe('ja');
    expect(t('common.close')).toBe('閉じる');
    // A code without a dictionary shows English, and the page says so.
    act(() => useLanguageStore.getState().setLang('pt'));
    expect(screen.getByText('Macro Automation Tool')).toBeInTheDocument();
    expect(document.documentElement.lang).toBe('en');
  });
});
