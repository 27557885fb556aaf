import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useLanguageStore } from '../stores/languageStore';
import { resetStores } from '../test/resetStores';
import { DICTIONARIES, MARKED_COMPLETE } from './dictionaries';
import { en } from './en';
import { LANGUAGES, t, translate, useTranslation, type TKey } from './index';
import { PARTIAL_KEYS } from './types';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const enKeys = Object.keys(en) as TKey[];

describe('dictionaries', () => {
  it('register the 17 languages, English with all 380 keys', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(Object.keys(DICTIONARIES));
    expect(LANGUAGES).toHaveLength(17);
    expect(enKeys).toHaveLength(380);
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
      if (complete) expect(Object.keys(texts).sort()).toEqual([...enKeys].sort());
    },
  );

  it('mark Japanese complete', () => {
    expect(MARKED_COMPLETE.ja).toBe(true);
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
    ['numbers as text', 'data.import_done_skipped', { m: 3, s: 0, k: 1 }, 'Imported 3 macro(s) / 0 script(s) (1 skipped)'],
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
