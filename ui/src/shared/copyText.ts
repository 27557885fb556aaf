import { useEffect, useRef, useState } from 'react';

const COPIED_MS = 1500;

/**
 * Puts a text on the clipboard and says so for a moment afterwards. `copy` rejects with the
 * clipboard's failure, which each caller handles its own way.
 */
export function useCopyText(): { copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = async (text: string) => {
    await navigator.clipboard.writeText(text);
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
  };
  return { copied, copy };
}
