import type { ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import type { MouseButton } from '../../bridge/types';

export function NumberField({
  label,
  value,
  onChange,
  min,
  max,
  suffix,
  width = 'w-20',
}: {
  label: string;
  value: string;
  onChange: (text: string) => void;
  min?: number;
  max?: number;
  suffix?: ReactNode;
  width?: string;
}) {
  return (
    <label className="flex items-center gap-1 text-xs text-fg-2">
      <span>{label}</span>
      <input
        type="number"
        className={`ui-input ${width} px-1 py-0.5 text-xs`}
        value={value}
        min={min}
        max={max}
        onChange={(e) => onChange(e.target.value)}
        aria-label={label}
      />
      {suffix}
    </label>
  );
}

export function ButtonChoice({ value, onChange }: { value: MouseButton; onChange: (b: MouseButton) => void }) {
  const { t } = useTranslation();
  return (
    <label className="flex items-center gap-1 text-xs text-fg-2">
      <span>{t('event.button')}</span>
      <select
        className="ui-select px-1 py-0.5 text-xs"
        value={value}
        onChange={(e) => onChange(e.target.value as MouseButton)}
        aria-label={t('event.button')}
      >
        <option value="left">{t('event.left')}</option>
        <option value="right">{t('event.right')}</option>
        <option value="middle">{t('event.middle')}</option>
      </select>
    </label>
  );
}
