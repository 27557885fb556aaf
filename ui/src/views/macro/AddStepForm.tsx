import { useEffect, useRef, useState } from 'react';
import { useTranslation, type TKey } from '../../i18n';
import type { MacroEvent, MouseButton } from '../../bridge/types';
import { usePickCountdown } from '../pickCountdown';
import { ButtonChoice, NumberField } from './fields';
import { INT32, keyNameToVk, readIntField } from './steps';

type Kind = 'wait' | 'key_down' | 'key_up' | 'mouse_move' | 'mouse_down' | 'mouse_up';

const KINDS: readonly Kind[] = ['wait', 'key_down', 'key_up', 'mouse_move', 'mouse_down', 'mouse_up'];

export interface AddStepFormProps {
  onConfirm: (event: MacroEvent) => void;
  onCancel: () => void;
}

/** A new step: its kind and fields. Scroll steps are only recorded, never added here. */
export function AddStepForm({ onConfirm, onCancel }: AddStepFormProps) {
  const { t } = useTranslation();
  const [kind, setKind] = useState<Kind>('wait');
  const [delay, setDelay] = useState('0');
  const [key, setKey] = useState('A');
  const [keyError, setKeyError] = useState(false);
  const [x, setX] = useState('0');
  const [y, setY] = useState('0');
  const [button, setButton] = useState<MouseButton>('left');
  const pick = usePickCountdown((pos) => {
    setX(String(pos.x));
    setY(String(pos.y));
  });

  // Opened below the visible rows, or grown by another kind's fields, the form with its Add button
  // is brought into view.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.scrollIntoView?.({ block: 'nearest' });
  }, [kind]);

  const confirm = () => {
    const d = readIntField(delay, 0, Number.MAX_SAFE_INTEGER);
    const int = (text: string) => readIntField(text, INT32.min, INT32.max);
    switch (kind) {
      case 'wait':
        return onConfirm({ type: 'wait', delay: d });
      case 'key_down':
      case 'key_up': {
        const vk = keyNameToVk(key);
        if (vk === null) {
          setKeyError(true);
          return;
        }
        return onConfirm({ type: kind, delay: d, vk });
      }
      case 'mouse_move':
        return onConfirm({ type: 'mouse_move', delay: d, x: int(x), y: int(y) });
      case 'mouse_down':
      case 'mouse_up':
        return onConfirm({ type: kind, delay: d, button });
    }
  };

  const isKey = kind === 'key_down' || kind === 'key_up';

  return (
    <div ref={box} className="my-1 flex flex-col gap-2 rounded p-2 bg-card border border-accent" data-add-step>
      <div className="flex flex-wrap items-center gap-3">
        <select
          className="ui-select px-1 py-0.5 text-xs"
          value={kind}
          onChange={(e) => {
            setKind(e.target.value as Kind);
            setKeyError(false);
          }}
          aria-label="kind"
        >
          {KINDS.map((k) => (
            <option key={k} value={k}>
              {t(`event.type.${k}` as TKey)}
            </option>
          ))}
        </select>
        <NumberField
          label={t('event.delay')}
          min={0}
          value={delay}
          onChange={setDelay}
          suffix={<span className="text-fg-3">ms</span>}
        />
        {isKey && (
          <label className="flex items-center gap-1 text-xs text-fg-2">
            <span>{t('event.key')}</span>
            <input
              className={`ui-input w-28 px-1 py-0.5 font-mono text-xs ${keyError ? '!border-danger' : ''}`}
              value={key}
              placeholder="A"
              onChange={(e) => {
                setKey(e.target.value.toUpperCase());
                setKeyError(false);
              }}
              aria-label={t('event.key')}
              aria-invalid={keyError || undefined}
            />
            {keyError && <span className="text-danger">{t('event.unknown_key')}</span>}
          </label>
        )}
        {kind === 'mouse_move' && (
          <>
            <NumberField label="X" value={x} onChange={setX} />
            <NumberField label="Y" value={y} onChange={setY} />
            {pick.count === null ? (
              <button
                type="button"
                className="btn btn-ghost"
                title={t('editor.pick_coord_tooltip')}
                onClick={pick.start}
              >
                {t('editor.pick_coord')}
              </button>
            ) : (
              <span className="text-xs text-warning">{t('editor.picking', { n: pick.count })}</span>
            )}
          </>
        )}
        {(kind === 'mouse_down' || kind === 'mouse_up') && <ButtonChoice value={button} onChange={setButton} />}
      </div>
      <div className="flex justify-end gap-1">
        <button type="button" className="btn btn-primary" onClick={confirm}>
          {t('common.add')}
        </button>
        <button type="button" className="btn btn-ghost" onClick={onCancel}>
          {t('common.cancel')}
        </button>
      </div>
    </div>
  );
}
