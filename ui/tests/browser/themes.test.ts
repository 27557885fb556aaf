import { expect, it } from 'vitest';
import { ACCENTS, THEME_PRESETS, mixHexColors } from '../../src/theme/themes';
import { browserSuite } from './harness';

const VARIABLES = [
  '--bg-app',
  '--bg-panel',
  '--bg-card',
  '--bg-hover',
  '--border',
  '--border-strong',
  '--border-subtle',
  '--text-1',
  '--text-2',
  '--text-3',
  '--accent',
  '--accent-dim',
  '--accent-text',
  '--accent-border',
];

const norm = (v: string) => v.replace(/\s+/g, '').replace(/\b0\./g, '.');
const rgb = (hex: string) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;

browserSuite('themes', (open) => {
  it.each(THEME_PRESETS.map((p) => p.id))('"%s" sets every variable of the preset', async (id) => {
    const preset = THEME_PRESETS.find((p) => p.id === id)!;
    const { page, screenshot } = await open({ storage: { velistra_theme_preset: id } });
    const computed = await page.evaluate((names) => {
      const style = getComputedStyle(document.documentElement);
      const body = getComputedStyle(document.body);
      return {
        vars: Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()])),
        background: body.backgroundColor,
        color: body.color,
      };
    }, VARIABLES);
    for (const [name, value] of Object.entries(preset.vars)) {
      const expected = value.replace('var(--accent-h)', '239');
      expect(norm(computed.vars[name]!), name).toBe(norm(expected));
    }
    expect(norm(computed.vars['--accent']!)).toBe('hsl(239,84%,67%)');
    if (id !== 'light') {
      expect(computed.vars['--accent-dim'], 'default accent variant').toMatch(/^hsl\(239,\s*50%,\s*18%\)$/);
    }
    expect([computed.background, computed.color]).toEqual([
      rgb(preset.vars['--bg-app']!),
      rgb(preset.vars['--text-1']!),
    ]);
    if (id === 'dark' || id === 'light') await screenshot(`theme-${id}`);
  });

  it('applies a stored accent, custom text colour and button colour over the preset', async () => {
    const rose = ACCENTS.find((a) => a.id === 'rose')!;
    const { page, screenshot } = await open({
      storage: {
        velistra_theme_preset: 'light',
        velistra_theme_accent: 'rose',
        velistra_text1: '#203040',
        velistra_text_dim3: '50',
        velistra_btn_play: '#118833',
      },
    });
    const vars = await page.evaluate(() => {
      const style = getComputedStyle(document.documentElement);
      return ['--accent', '--accent-dim', '--text-1', '--text-2', '--text-3', '--btn-play', '--btn-record'].map((n) =>
        style.getPropertyValue(n).replace(/\s+/g, ''),
      );
    });
    expect(vars).toEqual([
      `hsl(${rose.h},${rose.s},${rose.l})`,
      `hsl(${rose.h},70%,90%)`,
      '#203040',
      mixHexColors('#203040', '#f0f2f5', 0.55),
      mixHexColors('#203040', '#f0f2f5', 0.5),
      '#118833',
      '',
    ]);
    await screenshot('theme-light-rose');
  });
});
