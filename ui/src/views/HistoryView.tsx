// Placeholder until this view is built.
export function HistoryView() {
  return <div data-view="history" />;
}
