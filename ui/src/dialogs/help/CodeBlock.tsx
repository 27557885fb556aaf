import { CopyButton } from './CopyButton';

/** A preformatted block of text with a copy button in its corner. */
export function CodeBlock({ text, copyText }: { text: string; copyText?: string }) {
  return (
    <div className="group relative">
      <pre
        className="overflow-x-auto whitespace-pre rounded-md font-mono text-[11px]"
        style={{
          margin: 0,
          padding: 12,
          background: '#0a0e15',
          border: '1px solid var(--border-strong)',
          color: '#c9d1e0',
          userSelect: 'text',
        }}
      >
        {text}
      </pre>
      <CopyButton text={copyText ?? text} />
    </div>
  );
}
