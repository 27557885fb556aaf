/** A key name drawn as a keyboard key. */
export function KeyCap({ name }: { name: string }) {
  return (
    <kbd
      className="inline-block rounded px-1.5 font-mono text-[11px] leading-5"
      style={{ background: '#1e2433', border: '1px solid rgba(255,255,255,0.22)', color: '#e2e8f4' }}
    >
      {name}
    </kbd>
  );
}
