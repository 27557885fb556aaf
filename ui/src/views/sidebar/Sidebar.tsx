// Placeholder until this view is built.
export function Sidebar() {
  return <aside data-view="sidebar" />;
}
