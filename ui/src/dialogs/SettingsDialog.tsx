// Placeholder until this view is built.
export interface SettingsDialogProps {
  onClose: () => void;
}

export function SettingsDialog(_props: SettingsDialogProps) {
  return null;
}
