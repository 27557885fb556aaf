// Placeholder until this view is built.
export function TitleBar() {
  return <header data-view="titlebar" data-drag-region />;
}
