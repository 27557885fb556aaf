import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from '../../i18n';
import { errorText } from '../../bridge/bridge';
import * as cmd from '../../shared/directCommands';
import { cropBetween, isSelection, toImagePixel, type Point } from './cropGeometry';

export interface RegionCaptureProps {
  /** Leave without saving. */
  onClose: () => void;
  /** Called once the region has been saved. */
  onSaved: () => void;
  /** Names of the templates there are, so that replacing one is asked first. */
  existingNames?: readonly string[];
}

type Step = 'countdown' | 'capture' | 'crop' | 'name';

const COUNTDOWN_SECONDS = 3;
const OUTLINE = '#3b82f6';
const FILL = 'rgba(59,130,246,0.15)';

/**
 * Takes a screenshot of the primary screen after a countdown, lets the user drag a rectangle
 * over it and saves that region as a template under a name. Every step can be left with Escape
 * or "✕".
 */
export function RegionCapture({ onClose, onSaved, existingNames = [] }: RegionCaptureProps) {
  const { t } = useTranslation();
  const [step, setStep] = useState<Step>('countdown');
  const [secondsLeft, setSecondsLeft] = useState(COUNTDOWN_SECONDS);
  const [shot, setShot] = useState('');
  const [natural, setNatural] = useState({ width: 0, height: 0 });
  const [start, setStart] = useState<Point | null>(null);
  const [end, setEnd] = useState<Point | null>(null);
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const image = useRef<HTMLImageElement | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onCloseRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The timer goes with the view.
  useEffect(() => {
    if (step !== 'countdown') return;
    if (secondsLeft <= 0) {
      setStep('capture');
      return;
    }
    const timer = window.setTimeout(() => setSecondsLeft((s) => s - 1), 1000);
    return () => window.clearTimeout(timer);
  }, [step, secondsLeft]);

  useEffect(() => {
    if (step !== 'capture') return;
    let live = true;
    cmd.captureScreenBase64().then(
      (data) => {
        if (!live) return;
        setShot(data);
        setStep('crop');
      },
      (failure: unknown) => {
        if (live) setError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [step]);

  useEffect(() => {
    if (!shot) return;
    let live = true;
    const img = new Image();
    img.onload = () => {
      if (!live) return;
      image.current = img;
      setNatural({ width: img.naturalWidth, height: img.naturalHeight });
    };
    img.onerror = () => {
      if (live) setError(t('capture.image_unreadable'));
    };
    img.src = `data:image/png;base64,${shot}`;
    return () => {
      live = false;
    };
    // Loaded once per screenshot, whatever the language.
  }, [shot]);

  // The canvas is drawn again after every change of the selection.
  useEffect(() => {
    const ctx = canvas.current?.getContext('2d');
    const img = image.current;
    if (!ctx || !img || natural.width === 0) return;
    ctx.clearRect(0, 0, natural.width, natural.height);
    ctx.drawImage(img, 0, 0);
    if (start && end) {
      const { cropX, cropY, cropW, cropH } = cropBetween(start, end);
      ctx.fillStyle = FILL;
      ctx.fillRect(cropX, cropY, cropW, cropH);
      ctx.strokeStyle = OUTLINE;
      ctx.lineWidth = 2;
      ctx.strokeRect(cropX, cropY, cropW, cropH);
    }
  }, [natural, start, end, step]);

  const pixelOf = (e: ReactPointerEvent<HTMLCanvasElement>): Point =>
    toImagePixel(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect(), natural.width, natural.height);

  const onPointerDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (step !== 'crop' || e.button !== 0 || natural.width === 0) return;
    // Held by the canvas, the drag ends here even when the pointer is let go outside it.
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setStart(pixelOf(e));
    setEnd(null);
    setError('');
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (step === 'crop' && start && e.buttons !== 0) setEnd(pixelOf(e));
  };
  const onPointerUp = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (step !== 'crop' || !start) return;
    const p = pixelOf(e);
    setEnd(p);
    if (isSelection(start, p)) setStep('name');
  };

  const redo = () => {
    setStart(null);
    setEnd(null);
    setError('');
    setStep('crop');
  };

  const save = async () => {
    if (saving) return;
    const trimmed = name.trim();
    if (trimmed === '') {
      setError(t('capture.name_required'));
      return;
    }
    // FIND_IMAGE and WAIT_IMAGE read the name as one word.
    if (/\s/.test(trimmed)) {
      setError(t('capture.name_has_blank'));
      return;
    }
    if (!start || !end) {
      setError(t('capture.range_required'));
      return;
    }
    if (existingNames.includes(trimmed) && !window.confirm(t('capture.overwrite_confirm', { name: trimmed }))) return;
    setSaving(true);
    setError('');
    const { cropX, cropY, cropW, cropH } = cropBetween(start, end);
    try {
      await cmd.saveImageRegion(shot, cropX, cropY, cropW, cropH, trimmed);
      onSaved();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const closeButton = (
    <button
      type="button"
      className="icon-btn !text-white"
      onClick={onClose}
      aria-label={t('common.close')}
      title={t('common.close')}
    >
      ✕
    </button>
  );
  const errorLine = error ? (
    <span role="alert" className="text-xs text-danger">
      {error}
    </span>
  ) : null;

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={t('images.capture_btn')}
      data-capture-step={step}
      className="fixed inset-0 flex flex-col text-white bg-black z-[100]"
    >
      {step === 'countdown' || step === 'capture' ? (
        <>
          <div className="flex justify-end p-2">{closeButton}</div>
          <div className="flex flex-1 flex-col items-center justify-center gap-3">
            {step === 'countdown' ? (
              <>
                <p className="text-sm">{t('capture.preparing')}</p>
                <p className="font-bold tabular-nums text-[64px] text-blue-500 leading-none">{secondsLeft}</p>
                <p className="text-xs text-[rgba(255,255,255,0.6)]">{t('capture.countdown_hint')}</p>
                <button type="button" className="btn btn-ghost" onClick={onClose}>
                  {t('common.cancel')}
                </button>
              </>
            ) : (
              <>
                {error ? null : <p className="text-sm">{t('capture.capturing')}</p>}
                {errorLine}
              </>
            )}
          </div>
        </>
      ) : (
        <>
          <div className="flex shrink-0 items-center justify-between gap-3 px-3 py-2 bg-[#111]">
            <span className="text-xs">{step === 'crop' ? t('capture.drag_hint') : t('capture.name_complete')}</span>
            {step === 'crop' ? errorLine : null}
            {closeButton}
          </div>
          <div className="min-h-0 flex-1 overflow-auto">
            <canvas
              ref={canvas}
              width={natural.width}
              height={natural.height}
              onPointerDown={onPointerDown}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              className={`block h-auto max-w-full touch-none [image-rendering:pixelated] ${step === 'crop' ? 'cursor-crosshair' : 'cursor-default'}`}
            />
          </div>
          {step === 'name' ? (
            <form
              className="flex shrink-0 items-center gap-2 px-3 py-2 bg-[#111]"
              onSubmit={(e) => {
                e.preventDefault();
                void save();
              }}
            >
              <input
                autoFocus
                className="ui-input flex-1"
                aria-label={t('capture.name_placeholder')}
                placeholder={t('capture.name_placeholder')}
                value={name}
                onChange={(e) => setName(e.target.value)}
              />
              {errorLine}
              <button type="button" className="btn btn-ghost" onClick={redo}>
                {t('capture.redo')}
              </button>
              <button type="submit" className="btn btn-primary" disabled={saving}>
                {saving ? t('common.saving') : t('common.save')}
              </button>
            </form>
          ) : null}
        </>
      )}
    </div>
  );
}
