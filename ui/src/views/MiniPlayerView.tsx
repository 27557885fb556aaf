// Placeholder until this view is built.
export function MiniPlayerView() {
  return <div data-view="mini-player" />;
}
