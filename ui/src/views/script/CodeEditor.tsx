import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { indentUnit } from '@codemirror/language';
import { EditorState, type Extension } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import { EditorView, drawSelection, highlightActiveLine, keymap, lineNumbers } from '@codemirror/view';
import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import { scrLanguage } from './scrLanguage';

export interface CodeEditorProps {
  value: string;
  /** The whole text after every edit by the user. */
  onChange: (text: string) => void;
  /** Ctrl+S. */
  onSave: () => void;
  className?: string;
}

export interface CodeEditorHandle {
  /** Inserts the text as a line of its own at the cursor, then puts the cursor after it. */
  insertAtCursor: (text: string) => void;
}

const baseTheme = EditorView.theme({
  '&': { height: '100%', fontSize: '13px' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: "'Consolas', 'Monaco', 'Courier New', monospace", lineHeight: '1.6' },
  '.cm-content': { padding: '8px 0', userSelect: 'text' },
  '.cm-line': { padding: '0 12px' },
  '.cm-gutters': { border: 'none' },
  '.cm-lineNumbers .cm-gutterElement': { color: '#636d83', padding: '0 8px' },
});

/** The change that inserts `text` as its own line at `pos`, and where the cursor goes after it. */
export function lineInsertion(state: EditorState, text: string) {
  const pos = state.selection.main.from;
  const insert = (pos === state.doc.lineAt(pos).from ? '' : '\n') + text + '\n';
  return { changes: { from: pos, insert }, selection: { anchor: pos + insert.length } };
}

/** The script text editor. Created once; a new `value` from outside replaces its text and history. */
export const CodeEditor = forwardRef<CodeEditorHandle, CodeEditorProps>(function CodeEditor(
  { value, onChange, onSave, className },
  ref,
) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const known = useRef(value);
  const handlers = useRef({ onChange, onSave });
  handlers.current = { onChange, onSave };
  const extensions = useRef<Extension[] | null>(null);

  const build = (doc: string) => {
    extensions.current ??= [
      history(),
      lineNumbers(),
      highlightActiveLine(),
      drawSelection(),
      indentUnit.of('  '),
      keymap.of([
        ...defaultKeymap,
        ...historyKeymap,
        indentWithTab,
        {
          key: 'Mod-s',
          preventDefault: true,
          run: () => {
            handlers.current.onSave();
            return true;
          },
        },
      ]),
      scrLanguage,
      oneDark,
      baseTheme,
      EditorView.updateListener.of((update) => {
        if (!update.docChanged) return;
        const text = update.state.doc.toString();
        known.current = text;
        handlers.current.onChange(text);
      }),
      EditorState.readOnly.of(false),
      EditorView.lineWrapping,
    ];
    return EditorState.create({ doc, extensions: extensions.current });
  };

  useEffect(() => {
    if (!host.current) return;
    known.current = value;
    const v = new EditorView({ state: build(value), parent: host.current });
    view.current = v;
    return () => {
      v.destroy();
      view.current = null;
    };
    // Created once per mount; later values arrive through the effect below.
  }, []);

  useEffect(() => {
    const v = view.current;
    if (!v || value === known.current) return;
    // A text from outside is a new document: no undo step leads back to the old one.
    known.current = value;
    v.setState(build(value));
  }, [value]);

  useImperativeHandle(
    ref,
    () => ({
      insertAtCursor(text: string) {
        const v = view.current;
        if (!v) return;
        v.dispatch({ ...lineInsertion(v.state, text), scrollIntoView: true, userEvent: 'input' });
        v.focus();
      },
    }),
    [],
  );

  return <div ref={host} className={className} data-code-editor />;
});
