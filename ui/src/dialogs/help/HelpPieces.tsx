import type { ReactNode } from 'react';
import { KeyCap } from './KeyCap';

export function HelpSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-5">
      <h3 className="mb-2 text-[11px] font-semibold uppercase tracking-widest text-fg-3">{title}</h3>
      {children}
    </section>
  );
}

export function NumberedStep({ n, children }: { n: number; children: ReactNode }) {
  return (
    <div className="mb-2 flex items-start gap-2.5 text-xs text-fg-1">
      <span className="flex shrink-0 items-center justify-center rounded-full text-[11px] font-bold text-white w-5 h-5 bg-blue-500">
        {n}
      </span>
      <span className="pt-0.5">{children}</span>
    </div>
  );
}

/**
 * The text with its "{key}" drawn as a key cap. A text without exactly one "{key}" shows its first
 * one, if any, as plain text.
 */
export function withKeyCap(text: string, key: string): ReactNode {
  const parts = text.split('{key}');
  if (parts.length === 2) {
    return (
      <>
        {parts[0]}
        <KeyCap name={key} />
        {parts[1]}
      </>
    );
  }
  return text.replace('{key}', () => key);
}

/** A framed box of rows, as the help's hotkey and option tables. */
export function HelpBox({ children }: { children: ReactNode }) {
  return <div className="divide-y divide-line rounded-lg border border-line-strong bg-app">{children}</div>;
}

export function HelpBoxRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 px-3 py-2 text-xs">
      <span className="text-fg-2">{label}</span>
      <span className="text-fg-1">{children}</span>
    </div>
  );
}

export function Paragraph({ children }: { children: ReactNode }) {
  return <p className="text-xs leading-relaxed text-fg-2">{children}</p>;
}
