// Placeholder until this view is built.
export interface ResizerProps {
  /** The pointer's movement since the last call: positive to the right or downwards. */
  onResize: (delta: number) => void;
  direction?: 'horizontal' | 'vertical';
}

export function Resizer(_props: ResizerProps) {
  return <div data-view="resizer" />;
}
