// Placeholder until this view is built.
export interface TemplateImagesDialogProps {
  onClose: () => void;
}

export function TemplateImagesDialog(_props: TemplateImagesDialogProps) {
  return null;
}
