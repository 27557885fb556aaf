import { CopyButton } from './CopyButton';

/** A preformatted block of text with a copy button in its corner. */
export function CodeBlock({ text, copyText }: { text: string; copyText?: string }) {
  return (
    <div className="group relative">
      <pre className="overflow-x-auto whitespace-pre rounded-md font-mono text-[11px] p-3 bg-[#0a0e15] border border-line-strong text-[#c9d1e0] select-text">
        {text}
      </pre>
      <CopyButton text={copyText ?? text} />
    </div>
  );
}
