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
    <DialogFrame label={t(step.title)} width={384} panelStyle={{ padding: 24 }}>
      <div className="mb-4 flex justify-center gap-1.5" aria-hidden="true">
        {STEPS.map((s, i) => (
          <span
            key={s.title}
            data-current={i === index}
            className="rounded-full"
            style={{ width: 6, height: 6, background: i === index ? '#3b82f6' : 'rgba(255,255,255,0.2)' }}
          />
        ))}
      </div>
      <div className="mb-5 text-center">
        <div className="mb-2" style={{ fontSize: 40, lineHeight: 1.2 }}>
          {step.icon}
        </div>
        <h2 className="mb-2 text-base font-semibold" style={{ color: 'var(--text-1)', margin: '0 0 8px' }}>
          {t(step.title)}
        </h2>
        <p className="text-xs leading-relaxed" style={{ color: 'var(--text-2)', margin: 0 }}>
          {t(step.body)}
        </p>
      </div>
      <div className="flex items-center gap-3">
        <button type="button" className="btn btn-ghost" style={{ fontSize: 11 }} onClick={finish}>
          {t('onboarding.skip')}
        </button>
        <button
          type="button"
          className="btn flex-1 justify-center text-white"
          style={{ background: '#2563eb' }}
          onClick={last ? finish : () => setIndex(index + 1)}
        >
          {last ? t('onboarding.start') : t('onboarding.next')}
        </button>
      </div>
    </DialogFrame>
  );
}
