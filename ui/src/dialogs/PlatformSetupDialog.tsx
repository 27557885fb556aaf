// Placeholder until this view is built.
export interface PlatformSetupDialogProps {
  onClose: () => void;
}

export function PlatformSetupDialog(_props: PlatformSetupDialogProps) {
  return null;
}
