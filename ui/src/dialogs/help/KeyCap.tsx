/** A key name drawn as a keyboard key. */
export function KeyCap({ name }: { name: string }) {
  return (
    <kbd className="inline-block rounded px-1.5 font-mono text-[11px] leading-5 bg-[#1e2433] border border-[rgba(255,255,255,0.22)] text-[#e2e8f4]">
      {name}
    </kbd>
  );
}
