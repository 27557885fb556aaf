// Placeholder until this view is built.
export interface HelpDialogProps {
  onClose: () => void;
}

export function HelpDialog(_props: HelpDialogProps) {
  return null;
}
