import { useEffect, useState } from 'react';
import { useTranslation, type TKey } from '../../i18n';
import { useAppStore } from '../../stores/appStore';
import { errorText } from '../../bridge/bridge';
import { ErrorLine } from '../DialogFrame';
import { HOTKEY_SLOTS, judgeCapturedKey, type HotkeySlot } from './hotkeyNames';

export const SLOT_LABELS: Record<HotkeySlot, TKey> = {
  record: 'hotkey.record',
  play: 'hotkey.play',
  pause: 'hotkey.pause',
};

// Important: they hold over the ghost button's hover colours.
const SLOT_COLOURS: Record<HotkeySlot, string> = {
  record: '!bg-danger',
  play: '!bg-success',
  pause: '!bg-warning',
};

// The native hotkey bridge reports the same key press as an event a moment after the page sees
// it; the flag outlasts the capture by this long so that the event is ignored too.
const CAPTURE_AFTERGLOW_MS = 300;
let captureCount = 0;

export interface HotkeysTabProps {
  error: string;
  setError: (text: string) => void;
}

/** The three global hotkeys; a button waits for the next key press, which becomes its hotkey. */
export function HotkeysTab({ error, setError }: HotkeysTabProps) {
  const { t } = useTranslation();
  const settings = useAppStore((s) => s.settings);
  const [capturing, setCapturing] = useState<HotkeySlot | null>(null);

  useEffect(() => {
    if (!capturing) return;
    const mine = ++captureCount;
    useAppStore.getState().setCapturingHotkey(true);
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      // The key belongs to the capture: no other handler of the page may act on it.
      e.stopImmediatePropagation();
      const store = useAppStore.getState();
      const outcome = judgeCapturedKey(e.code, capturing, store.settings);
      setCapturing(null);
      switch (outcome.kind) {
        case 'cancel':
          setError('');
          return;
        case 'unsupported':
          setError(t('hotkey.unsupported', { code: outcome.code }));
          return;
        case 'refused':
          setError(
            outcome.reason === 'modifier'
              ? t('hotkey.refused_modifier')
              : t('hotkey.refused_typing', { key: outcome.name }),
          );
          return;
        case 'conflict':
          setError(t('hotkey.conflict', { key: outcome.name, slot: t(SLOT_LABELS[outcome.slot]) }));
          return;
        case 'accept': {
          setError('');
          const action =
            capturing === 'record'
              ? store.setRecordHotkey
              : capturing === 'play'
                ? store.setPlayHotkey
                : store.setPauseHotkey;
          action(outcome.name).catch((failure: unknown) => setError(errorText(failure)));
        }
      }
    };
    // Capture phase on the window: this listener sees the key before any other of the page.
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.setTimeout(() => {
        if (captureCount === mine) useAppStore.getState().setCapturingHotkey(false);
      }, CAPTURE_AFTERGLOW_MS);
    };
  }, [capturing, setError, t]);

  return (
    <div>
      <p className="mb-3 text-xs font-semibold text-fg-2">{t('hotkey.title')}</p>
      {HOTKEY_SLOTS.map(({ slot, field }) => {
        const active = capturing === slot;
        return (
          <div key={slot} className="mb-2 flex items-center justify-between gap-3">
            <span className="text-xs text-fg-1">{t(SLOT_LABELS[slot])}</span>
            <button
              type="button"
              data-slot={slot}
              className={`btn btn-ghost min-w-[120px] justify-center font-mono ${
                active ? `${SLOT_COLOURS[slot]} animate-[blink_1s_ease-in-out_infinite] !text-white` : ''
              }`}
              onClick={() => {
                setError('');
                setCapturing(slot);
              }}
            >
              {active ? t('hotkey.press_key') : String(settings[field])}
            </button>
          </div>
        );
      })}
      <ErrorLine text={error} className="mt-3" />
      <p className="mt-3 whitespace-pre-line text-xs text-fg-3">{t('hotkey.hint')}</p>
    </div>
  );
}
