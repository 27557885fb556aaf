// Placeholder until this view is built.
export interface EditorPaneProps {
  scriptPrintLog?: string[];
  onClearPrintLog: () => void;
}

export function EditorPane(_props: EditorPaneProps) {
  return <div data-view="editor-pane" />;
}
