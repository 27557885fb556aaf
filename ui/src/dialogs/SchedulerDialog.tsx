// Placeholder until this view is built.
export interface SchedulerDialogProps {
  onClose: () => void;
}

export function SchedulerDialog(_props: SchedulerDialogProps) {
  return null;
}
