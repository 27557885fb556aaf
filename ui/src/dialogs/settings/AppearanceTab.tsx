import type { ReactNode } from 'react';
import { LANGUAGES, useTranslation } from '../../i18n';
import { useThemeStore } from '../../theme/themeStore';
import { ACCENTS, DEFAULT_DIM2, DEFAULT_DIM3, THEME_PRESETS, findPreset } from '../../theme/themes';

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
  const reset = t('settings.reset');
  const preset = findPreset(theme.themeId);
  const dim2 = theme.dim2 ?? DEFAULT_DIM2;
  const dim3 = theme.dim3 ?? DEFAULT_DIM3;

  const buttonRows = [
    {
      label: t('settings.button_record'),
      variable: '--btn-record',
      value: theme.recordColor,
      set: theme.setRecordColor,
    },
    { label: t('settings.button_play'), variable: '--btn-play', value: theme.playColor, set: theme.setPlayColor },
    {
      label: t('settings.button_execute'),
      variable: '--btn-execute',
      value: theme.executeColor,
      set: theme.setExecuteColor,
    },
    {
      label: t('settings.button_new_script'),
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

      <Section title={t('settings.theme')}>
        <div className="grid grid-cols-4 gap-2">
          {THEME_PRESETS.map((p) => {
            const name = t(p.nameKey);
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

      <Section title={t('settings.accent')}>
        <div className="flex flex-wrap gap-2">
          {ACCENTS.map((a) => {
            const name = t(a.nameKey);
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
        title={t('settings.text_color')}
        action={theme.customText1 ? <ResetButton label={reset} onClick={() => theme.setTextColor('')} /> : null}
      >
        <div className="flex items-center gap-3">
          <input
            type="color"
            aria-label={t('settings.text_color')}
            value={theme.customText1 || preset.vars['--text-1'] || '#e2e8f4'}
            onChange={(e) => theme.setTextColor(e.target.value)}
          />
          <span className="flex gap-1">
            {['--text-1', '--text-2', '--text-3'].map((v) => (
              <span key={v} className="inline-block h-3 w-3 rounded-full" style={{ background: `var(${v})` }} />
            ))}
          </span>
          <span className="font-mono text-xs text-fg-2">{theme.customText1 || t('settings.theme_default')}</span>
        </div>
      </Section>

      <Section
        title={t('settings.dim_text')}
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
            [t('settings.dim2'), dim2, 10, 100, theme.setDim2],
            [t('settings.dim3'), dim3, 5, 70, theme.setDim3],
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
        <p className="mt-1 text-xs text-fg-3">{t('settings.dim_note')}</p>
      </Section>

      <Section
        title={t('settings.button_colors')}
        action={
          anyButtonColour ? (
            <ResetButton label={t('settings.reset_all')} onClick={() => buttonRows.forEach((r) => r.set(''))} />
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
            <span className="flex-1 font-mono text-fg-3">{row.value || t('settings.button_accent')}</span>
            {row.value ? <ResetButton label={reset} onClick={() => row.set('')} /> : null}
          </div>
        ))}
      </Section>
    </div>
  );
}
