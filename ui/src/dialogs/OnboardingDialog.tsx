// Placeholder until this view is built.
export interface OnboardingDialogProps {
  onClose: () => void;
}

export function OnboardingDialog(_props: OnboardingDialogProps) {
  return null;
}
