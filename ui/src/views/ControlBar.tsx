// Placeholder until this view is built.
export interface ControlBarProps {
  showHistory: boolean;
  onToggleHistory: () => void;
}

export function ControlBar(_props: ControlBarProps) {
  return <div data-view="control-bar" />;
}
