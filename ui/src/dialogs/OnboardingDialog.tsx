import { useState, type ReactNode } from 'react';
import { useTranslation, type TKey } from '../i18n';
import { RecordIcon } from '../shared/icons';
import { DialogFrame } from './DialogFrame';
import { markOnboardingDone } from './firstRun';

export interface OnboardingDialogProps {
  onClose: () => void;
}

const STEPS: readonly { icon: ReactNode; title: TKey; body: TKey }[] = [
  { icon: '⚡', title: 'onboarding.step1_title', body: 'onboarding.step1_body' },
  { icon: <RecordIcon size={40} />, title: 'onboarding.step2_title', body: 'onboarding.step2_body' },
  { icon: '📝', title: 'onboarding.step3_title', body: 'onboarding.step3_body' },
];

/** Three steps shown on the first start; finishing or skipping is remembered. */
export function OnboardingDialog({ onClose }: OnboardingDialogProps) {
  const { t } = useTranslation();
  const [index, setIndex] = useState(0);
  const step = STEPS[index]!;
  const last = index === STEPS.length - 1;
  const finish = () => {
    markOnboardingDone();
    onClose();
  };

  return (
    <DialogFrame label={t(step.title)} width={384} panelClass="p-6">
      <div className="mb-4 flex justify-center gap-1.5" aria-hidden="true">
        {STEPS.map((s, i) => (
          <span
            key={s.title}
            data-current={i === index}
            className={`h-1.5 w-1.5 rounded-full ${i === index ? 'bg-blue-500' : 'bg-white/20'}`}
          />
        ))}
      </div>
      {/* Every step lies in the same cell, the others hidden, so the panel keeps the tallest one's
          height and Next stays where it was clicked. */}
      <div className="mb-5 grid text-center">
        {STEPS.map((s, i) => (
          <div
            key={s.title}
            className={`[grid-area:1/1] ${i === index ? '' : 'invisible'}`}
            aria-hidden={i !== index}
            data-step={i + 1}
          >
            {/* A picture or a glyph, centred alike. */}
            <div className="mb-2 flex h-12 items-center justify-center text-[40px] leading-none">{s.icon}</div>
            <h2 className="mb-2 text-base font-semibold text-fg-1">{t(s.title)}</h2>
            <p className="text-xs leading-relaxed text-fg-2">{t(s.body)}</p>
          </div>
        ))}
      </div>
      <div className="flex items-center gap-3">
        <button type="button" className="btn btn-ghost text-[11px]" onClick={finish}>
          {t('onboarding.skip')}
        </button>
        <button
          type="button"
          className="btn flex-1 justify-center text-white bg-blue-600"
          onClick={last ? finish : () => setIndex(index + 1)}
        >
          {last ? t('onboarding.start') : t('onboarding.next')}
        </button>
      </div>
    </DialogFrame>
  );
}
