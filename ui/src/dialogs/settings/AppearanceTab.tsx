import type { ReactNode } from 'react';
import { LANGUAGES, useTranslation } from '../../i18n';
import { useThemeStore } from '../../theme/themeStore';
import { ACCENTS, DEFAULT_DIM2, DEFAULT_DIM3, THEME_PRESETS, findPreset } from '../../theme/themes';
import { jaEn } from '../fixedText';

const BUTTON_PICKER_DEFAULT = '#6366f1';

function Section({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="mb-4">
      <div className="mb-2 flex items-center justify-between">
        <span className="text-xs font-semibold text-fg-2">{title}</span>
        {action}
      </div>
      {children}
    </section>
  );
}

function ResetButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="btn btn-ghost px-2 py-px text-[11px]" onClick={onClick}>
      {label}
    </button>
  );
}

/** Language, theme, accent, text and button colours: every change applies at once. */
export function AppearanceTab() {
  const { t, lang, setLang } = useTranslation();
  const theme = useThemeStore();
  const reset = jaEn(lang, 'リセット', 'Reset');
  const preset = findPreset(theme.themeId);
  const dim2 = theme.dim2 ?? DEFAULT_DIM2;
  const dim3 = theme.dim3 ?? DEFAULT_DIM3;

  const buttonRows = [
    {
      label: jaEn(lang, '記録開始', 'Record'),
      variable: '--btn-record',
      value: theme.recordColor,
      set: theme.setRecordColor,
    },
    { label: jaEn(lang, '再生', 'Play'), variable: '--btn-play', value: theme.playColor, set: theme.setPlayColor },
    {
      label: jaEn(lang, '実行', 'Execute'),
      variable: '--btn-execute',
      value: theme.executeColor,
      set: theme.setExecuteColor,
    },
    {
      label: jaEn(lang, '新規スクリプト', 'New Script'),
      variable: '--btn-new-script',
      value: theme.newScriptColor,
      set: theme.setNewScriptColor,
    },
  ];
  const anyButtonColour = buttonRows.some((r) => r.value !== '');

  return (
    <div>
      <Section title={t('settings.language')}>
        <select
          className="ui-select w-full"
          value={lang}
          onChange={(e) => setLang(e.target.value)}
          aria-label={t('settings.language')}
        >
          {LANGUAGES.map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
      </Section>

      <Section title={jaEn(lang, 'テーマ', 'Theme')}>
        <div className="grid grid-cols-4 gap-2">
          {THEME_PRESETS.map((p) => {
            const name = jaEn(lang, p.nameJa, p.nameEn);
            const current = p.id === theme.themeId;
            return (
              <button
                key={p.id}
                type="button"
                title={name}
                aria-pressed={current}
                onClick={() => theme.setTheme(p.id)}
                className={`flex flex-col items-start gap-1 rounded-lg border-2 p-2 transition-transform ${
                  current ? 'scale-105 border-[var(--accent)]' : 'border-line'
                }`}
                style={{ background: p.preview }}
              >
                <span className="flex gap-1">
                  {(
                    [
                      ['--text-1', '#fff', 0.9],
                      ['--text-2', '#888', 0.7],
                      ['--text-3', '#555', 0.5],
                    ] as const
                  ).map(([v, fallback, opacity]) => (
                    <span
                      key={v}
                      className="inline-block h-1.5 w-1.5 rounded-full"
                      style={{ background: p.vars[v] ?? fallback, opacity }}
                    />
                  ))}
                </span>
                <span className={`text-[9px] ${p.id === 'light' ? 'text-[#334]' : 'text-white/75'}`}>{name}</span>
              </button>
            );
          })}
        </div>
      </Section>

      <Section title={jaEn(lang, 'アクセントカラー', 'Accent Color')}>
        <div className="flex flex-wrap gap-2">
          {ACCENTS.map((a) => {
            const name = jaEn(lang, a.nameJa, a.nameEn);
            const current = a.id === theme.accentId;
            return (
              <button
                key={a.id}
                type="button"
                title={name}
                aria-label={name}
                aria-pressed={current}
                className={`swatch${current ? ' picked' : ''}`}
                style={{ background: `hsl(${a.h}, ${a.s}, ${a.l})` }}
                onClick={() => theme.setAccent(a.id)}
              />
            );
          })}
        </div>
      </Section>

      <Section
        title={jaEn(lang, '文字色', 'Text Color')}
        action={theme.customText1 ? <ResetButton label={reset} onClick={() => theme.setTextColor('')} /> : null}
      >
        <div className="flex items-center gap-3">
          <input
            type="color"
            aria-label={jaEn(lang, '文字色', 'Text Color')}
            value={theme.customText1 || preset.vars['--text-1'] || '#e2e8f4'}
            onChange={(e) => theme.setTextColor(e.target.value)}
          />
          <span className="flex gap-1">
            {['--text-1', '--text-2', '--text-3'].map((v) => (
              <span key={v} className="inline-block h-3 w-3 rounded-full" style={{ background: `var(${v})` }} />
            ))}
          </span>
          <span className="font-mono text-xs text-fg-2">
            {theme.customText1 || jaEn(lang, 'テーマ既定', 'Theme default')}
          </span>
        </div>
      </Section>

      <Section
        title={jaEn(lang, '薄い文字の明るさ', 'Dim Text Brightness')}
        action={
          theme.dim2 !== null || theme.dim3 !== null ? (
            <ResetButton
              label={reset}
              onClick={() => {
                theme.setDim2(null);
                theme.setDim3(null);
              }}
            />
          ) : null
        }
      >
        {(
          [
            [jaEn(lang, 'セカンダリテキスト', 'Secondary text'), dim2, 10, 100, theme.setDim2],
            [jaEn(lang, 'ターシャリテキスト', 'Tertiary text'), dim3, 5, 70, theme.setDim3],
          ] as const
        ).map(([label, value, min, max, set]) => (
          <label key={label} className="mb-1 flex items-center gap-2 text-xs text-fg-2">
            <span className="w-28 shrink-0">{label}</span>
            <input
              type="range"
              className="flex-1"
              min={min}
              max={max}
              step={1}
              value={value}
              onChange={(e) => set(Number(e.target.value))}
            />
            <span className="w-10 text-right tabular-nums">{value}%</span>
          </label>
        ))}
        <p className="mt-1 text-xs text-fg-3">
          {jaEn(
            lang,
            '背景色と文字色を混合した solid カラー。100% = 主文字色と同じ、低いほど背景に溶け込みます',
            'Solid color blended between text and background. 100% = same as primary text, lower = closer to background.',
          )}
        </p>
      </Section>

      <Section
        title={jaEn(lang, 'ボタンカラー', 'Button Colors')}
        action={
          anyButtonColour ? (
            <ResetButton
              label={jaEn(lang, '全リセット', 'Reset All')}
              onClick={() => buttonRows.forEach((r) => r.set(''))}
            />
          ) : null
        }
      >
        {buttonRows.map((row) => (
          <div key={row.variable} className="mb-1.5 flex items-center gap-2 text-xs" data-button-colour={row.variable}>
            <span className="w-24 shrink-0 text-fg-2">{row.label}</span>
            <span className="inline-block h-4 w-4 rounded" style={{ background: row.value || 'var(--accent)' }} />
            <input
              type="color"
              aria-label={row.label}
              value={row.value || BUTTON_PICKER_DEFAULT}
              onChange={(e) => row.set(e.target.value)}
            />
            <span className="flex-1 font-mono text-fg-3">
              {row.value || jaEn(lang, 'アクセント色', 'Accent color')}
            </span>
            {row.value ? <ResetButton label={reset} onClick={() => row.set('')} /> : null}
          </div>
        ))}
      </Section>
    </div>
  );
}
