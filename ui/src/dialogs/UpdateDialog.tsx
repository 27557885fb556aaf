// Placeholder until this view is built.
export interface UpdateDialogProps {
  onClose: () => void;
}

export function UpdateDialog(_props: UpdateDialogProps) {
  return null;
}
