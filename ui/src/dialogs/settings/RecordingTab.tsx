import type { ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { useAppStore } from '../../stores/appStore';
import { errorText } from '../../bridge/bridge';
import { ErrorLine } from '../DialogFrame';
import { useSliderSetting } from './useSliderSetting';

export interface RecordingTabProps {
  error: string;
  setError: (text: string) => void;
}

function Row({ title, value, children }: { title: string; value?: string; children: ReactNode }) {
  return (
    <section className="mb-4">
      <div className="mb-1 flex items-center justify-between text-xs">
        <span className="font-semibold text-fg-1">{title}</span>
        {value !== undefined ? <span className="tabular-nums text-accent-soft">{value}</span> : null}
      </div>
      {children}
    </section>
  );
}

function Hint({ text }: { text: string }) {
  return <p className="mt-1 text-xs text-fg-3">{text}</p>;
}

/** Mouse-move thinning, the image-match threshold and window-relative coordinates. */
export function RecordingTab({ error, setError }: RecordingTabProps) {
  const { t } = useTranslation();
  const settings = useAppStore((s) => s.settings);
  const setMouseMoveInterval = useAppStore((s) => s.setMouseMoveInterval);
  const setFindImageThreshold = useAppStore((s) => s.setFindImageThreshold);
  const setRelativeCoordsMode = useAppStore((s) => s.setRelativeCoordsMode);
  const showError = (failure: unknown) => setError(errorText(failure));

  const [interval, changeInterval] = useSliderSetting(
    settings.mouse_move_interval_ms ?? 0,
    setMouseMoveInterval,
    showError,
  );
  const [threshold, changeThreshold] = useSliderSetting(
    settings.find_image_threshold ?? 0.85,
    setFindImageThreshold,
    showError,
  );
  const relative = settings.use_relative_coords;

  return (
    <div>
      <Row
        title={t('hotkey.mouse_move_interval')}
        value={interval === 0 ? t('hotkey.mouse_move_interval_off') : `${interval}ms`}
      >
        <input
          type="range"
          className="w-full"
          aria-label={t('hotkey.mouse_move_interval')}
          min={0}
          max={200}
          step={10}
          value={interval}
          onChange={(e) => changeInterval(Math.round(Number(e.target.value)))}
        />
        <Hint text={t('hotkey.mouse_move_interval_hint')} />
      </Row>
      <Row title={t('hotkey.find_image_threshold')} value={threshold.toFixed(2)}>
        <input
          type="range"
          className="w-full"
          aria-label={t('hotkey.find_image_threshold')}
          min={0.5}
          max={0.99}
          step={0.01}
          value={threshold}
          onChange={(e) => changeThreshold(Number(e.target.value))}
        />
        <Hint text={t('hotkey.find_image_threshold_hint')} />
      </Row>
      <section className="mb-4 flex items-start justify-between gap-3">
        <div>
          <div className="text-xs font-semibold text-fg-1">{t('hotkey.relative_coords')}</div>
          <Hint text={t('hotkey.relative_coords_hint')} />
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={relative}
          aria-label={t('hotkey.relative_coords')}
          className={`toggle shrink-0 ${relative ? 'on' : 'off'}`}
          onClick={() => setRelativeCoordsMode(!relative).catch(showError)}
        >
          <span className="toggle-knob" />
        </button>
      </section>
      <ErrorLine text={error} className="mt-3" />
    </div>
  );
}
