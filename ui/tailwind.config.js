import components, { componentClasses } from './tailwind/components.js';

/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  safelist: componentClasses,
  // `!on` in code is a negation, not an important `on`.
  blocklist: ['!on'],
  theme: {
    extend: {
      // The appearance variables of index.css, which the themes override.
      colors: {
        app: 'var(--bg-app)',
        panel: 'var(--bg-panel)',
        card: 'var(--bg-card)',
        hover: 'var(--bg-hover)',
        line: { DEFAULT: 'var(--border)', strong: 'var(--border-strong)', subtle: 'var(--border-subtle)' },
        fg: { 1: 'var(--text-1)', 2: 'var(--text-2)', 3: 'var(--text-3)' },
        success: 'var(--success)',
        danger: 'var(--danger)',
        warning: 'var(--warning)',
      },
    },
  },
  plugins: [components],
};
