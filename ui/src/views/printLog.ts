import { create } from 'zustand';

/** A line that starts with it is shown as an error. */
export const ERROR_PREFIX = '[ERROR] ';

/** The newest lines kept; older ones are dropped as new ones arrive. */
export const PRINT_LOG_LIMIT = 10_000;

export interface PrintLogState {
  /** Every "script_print" line since the page loaded (the newest PRINT_LOG_LIMIT). */
  lines: string[];
  append(line: string): void;
  clear(): void;
}

// A store of its own, so that a burst of printed lines re-renders the print console only.
export const usePrintLog = create<PrintLogState>()((set) => ({
  lines: [],
  append: (line) =>
    set((s) => {
      const lines =
        s.lines.length >= PRINT_LOG_LIMIT ? s.lines.slice(s.lines.length - PRINT_LOG_LIMIT + 1) : s.lines.slice();
      lines.push(line);
      return { lines };
    }),
  clear: () => set({ lines: [] }),
}));
