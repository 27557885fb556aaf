import plugin from 'tailwindcss/plugin.js';

// The program's own components (buttons, bars, dialogs, inputs, …), drawn from the appearance
// variables that index.css declares and the themes override. They sit in Tailwind's component
// layer, so a view adjusts them with utility classes.
const components = {
  '.btn': {
    display: 'inline-flex',
    alignItems: 'center',
    justifyContent: 'center',
    gap: '5px',
    padding: '5px 11px',
    borderRadius: '6px',
    fontSize: '12px',
    fontWeight: '600',
    cursor: 'pointer',
    border: '1px solid transparent',
    whiteSpace: 'nowrap',
    flexShrink: '0',
    transition: 'background 0.12s, box-shadow 0.12s, opacity 0.12s',
  },
  '.btn:disabled': { opacity: '0.35', cursor: 'not-allowed' },

  '.btn-primary': {
    background: 'var(--accent)',
    color: '#fff',
    boxShadow: '0 1px 6px hsla(var(--accent-h), var(--accent-s), 25%, 0.5)',
  },
  '.btn-primary:hover:not(:disabled)': {
    background: 'var(--accent-hover)',
    boxShadow: '0 2px 10px hsla(var(--accent-h), var(--accent-s), 30%, 0.6)',
  },

  '.btn-ghost': { background: 'transparent', color: 'var(--text-2)', borderColor: 'var(--border-strong)' },
  '.btn-ghost:hover:not(:disabled)': { background: 'var(--bg-hover)', color: 'var(--text-1)' },

  // The state colours are the same in every theme.
  '.btn-danger': {
    background: 'rgba(248, 113, 113, 0.12)',
    color: 'var(--danger)',
    borderColor: 'rgba(248, 113, 113, 0.25)',
  },
  '.btn-danger:hover:not(:disabled)': { background: 'rgba(248, 113, 113, 0.22)' },
  '.btn-warning': {
    background: 'rgba(251, 191, 36, 0.12)',
    color: 'var(--warning)',
    borderColor: 'rgba(251, 191, 36, 0.25)',
  },
  '.btn-warning:hover:not(:disabled)': { background: 'rgba(251, 191, 36, 0.22)' },
  '.btn-success': {
    background: 'rgba(52, 211, 153, 0.12)',
    color: 'var(--success)',
    borderColor: 'rgba(52, 211, 153, 0.25)',
  },
  '.btn-success:hover:not(:disabled)': { background: 'rgba(52, 211, 153, 0.22)' },

  '.btn-record, .btn-play, .btn-execute, .btn-new-script': {
    color: '#fff',
    boxShadow: '0 1px 6px rgba(0, 0, 0, 0.25)',
  },
  '.btn-record': { background: 'var(--btn-record, var(--accent))' },
  '.btn-play': { background: 'var(--btn-play, var(--accent))' },
  '.btn-execute': { background: 'var(--btn-execute, var(--accent))' },
  '.btn-new-script': { background: 'var(--btn-new-script, var(--accent))' },
  '.btn-record:hover:not(:disabled), .btn-play:hover:not(:disabled), .btn-execute:hover:not(:disabled), .btn-new-script:hover:not(:disabled)':
    { filter: 'brightness(1.12)' },

  '.ui-toolbar': {
    containerType: 'inline-size',
    background: 'var(--bg-panel)',
    borderBottom: '1px solid var(--border)',
    display: 'flex',
    alignItems: 'center',
    padding: '0 10px',
    height: '42px',
    gap: '6px',
    flexShrink: '0',
  },

  // A narrow bar keeps its controls and drops the captions of its selects.
  '@container (max-width: 580px)': { '.select-caption': { display: 'none' } },

  '.progress-track': {
    flex: '1',
    minWidth: '48px',
    height: '3px',
    background: 'var(--border-strong)',
    borderRadius: '9999px',
    overflow: 'hidden',
  },
  '.progress-fill': {
    height: '100%',
    background: 'var(--accent)',
    boxShadow: '0 0 5px var(--accent)',
    borderRadius: '9999px',
    transition: 'width 0.1s',
  },
  '.progress-fill.success': { background: 'var(--success)', boxShadow: '0 0 5px var(--success)' },

  '.dot': { width: '6px', height: '6px', borderRadius: '50%', flexShrink: '0' },
  '.dot-recording, .dot-playing, .dot-scripting': { animation: 'blink 1.1s ease-in-out infinite' },
  '.dot-recording': { background: 'var(--danger)', boxShadow: '0 0 5px var(--danger)' },
  '.dot-playing': { background: 'var(--success)', boxShadow: '0 0 5px var(--success)' },
  '.dot-scripting': { background: 'var(--accent)', boxShadow: '0 0 5px var(--accent)' },

  '.icon-btn': {
    width: '26px',
    height: '26px',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    borderRadius: '6px',
    background: 'transparent',
    border: 'none',
    color: 'var(--text-3)',
    cursor: 'pointer',
  },
  '.icon-btn:hover': { background: 'var(--bg-hover)', color: 'var(--text-1)' },
  '.icon-btn.active': { background: 'var(--accent-dim)', color: 'var(--accent-text)' },

  '.seg': {
    display: 'flex',
    background: 'var(--bg-app)',
    border: '1px solid var(--border)',
    borderRadius: '7px',
    padding: '2px',
    gap: '2px',
  },
  '.seg-item': {
    flex: '1',
    padding: '3px 10px',
    borderRadius: '5px',
    fontSize: '11px',
    fontWeight: '600',
    color: 'var(--text-3)',
    background: 'transparent',
    border: 'none',
    textAlign: 'center',
  },
  '.seg-item.on': { background: 'var(--bg-card)', color: 'var(--text-1)' },
  '.seg-item:not(.on):hover': { color: 'var(--text-2)' },

  '.modal-bg': {
    position: 'fixed',
    inset: '0',
    zIndex: '50',
    background: 'rgba(0, 0, 0, 0.6)',
    backdropFilter: 'blur(6px)',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    padding: '16px',
  },
  // The main window's title bar stays usable above every dialog: the backdrops begin below it.
  "body:has([data-view='titlebar']) .modal-bg": { top: '32px' },
  '.modal-box': {
    background: 'var(--bg-card)',
    border: '1px solid var(--border-strong)',
    borderRadius: '12px',
    boxShadow: '0 24px 64px rgba(0, 0, 0, 0.5)',
    display: 'flex',
    flexDirection: 'column',
    maxHeight: '100%',
    width: '100%',
  },
  '.modal-head': {
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'space-between',
    padding: '14px 18px 12px',
    borderBottom: '1px solid var(--border)',
    flexShrink: '0',
  },

  '.ui-input, .ui-select': {
    background: 'var(--bg-app)',
    border: '1px solid var(--border-strong)',
    borderRadius: '6px',
    padding: '4px 8px',
    fontSize: '12px',
    color: 'var(--text-1)',
    outline: 'none',
  },
  '.ui-input:focus, .ui-select:focus': { borderColor: 'var(--accent-border)', outline: 'none' },
  '.ui-select': { color: 'var(--text-2)', cursor: 'pointer' },
  '.ui-select:hover': { color: 'var(--text-1)' },
  '.ui-select option, .ui-select optgroup': { backgroundColor: 'var(--bg-card)', color: 'var(--text-1)' },
  '.ui-select:disabled': { opacity: '0.4', cursor: 'not-allowed' },

  '.toggle': {
    position: 'relative',
    width: '34px',
    height: '18px',
    borderRadius: '9px',
    border: 'none',
    cursor: 'pointer',
    transition: 'background 0.18s',
  },
  '.toggle.off': { background: 'var(--border-strong)' },
  '.toggle.on': { background: 'var(--accent)' },
  '.toggle-knob': {
    position: 'absolute',
    top: '2px',
    left: '2px',
    width: '14px',
    height: '14px',
    borderRadius: '50%',
    background: '#fff',
    boxShadow: '0 1px 3px rgba(0, 0, 0, 0.3)',
    transition: 'left 0.18s',
  },
  '.toggle.on .toggle-knob': { left: '18px' },

  '.swatch': {
    width: '20px',
    height: '20px',
    borderRadius: '50%',
    border: '2px solid transparent',
    cursor: 'pointer',
    transition: 'transform 0.12s',
  },
  '.swatch:hover': { transform: 'scale(1.18)' },
  '.swatch.picked': {
    borderColor: '#fff',
    boxShadow: '0 0 0 2px rgba(255, 255, 255, 0.25)',
    transform: 'scale(1.1)',
  },

  // The title bar; its control area carries data-no-drag so the shell does not drag there.
  '.titlebar': { height: '32px', display: 'flex', alignItems: 'center', justifyContent: 'space-between' },
  '.titlebar-left': { display: 'flex', alignItems: 'center', gap: '7px', padding: '0 12px' },
  '.titlebar-left > *': { pointerEvents: 'none' },
  '.titlebar-icon': { width: '14px', height: '14px', borderRadius: '3px', opacity: '0.85' },
  '.titlebar-title': { fontSize: '12px', fontWeight: '600' },
  '.titlebar-controls': { display: 'flex', height: '100%' },
  '.titlebar-btn': {
    width: '46px',
    height: '100%',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    background: 'transparent',
    border: 'none',
    color: 'var(--text-2)',
    cursor: 'pointer',
    transition: 'background 0.1s, color 0.1s',
  },
  // A button may set its own hover colours through these two variables.
  '.titlebar-btn:hover': {
    background: 'var(--tb-hover-bg, var(--bg-hover))',
    color: 'var(--tb-hover-fg, var(--text-1))',
  },
  '.titlebar-btn-close': { '--tb-hover-bg': '#c42b1c', '--tb-hover-fg': '#fff' },
};

// The accent helpers win over every other rule.
const accentHelpers = {
  '.text-accent': { color: 'var(--accent) !important' },
  '.text-accent-soft': { color: 'var(--accent-text) !important' },
  '.bg-accent': { background: 'var(--accent) !important' },
  '.bg-accent-dim': { background: 'var(--accent-dim) !important' },
  '.border-accent': { borderColor: 'var(--accent-border) !important' },
};

// Every class the two name, kept in the sheet even where no source file spells it out.
export const componentClasses = [
  ...new Set(
    [components, accentHelpers]
      .flatMap((group) => Object.entries(group))
      .flatMap(([key, value]) => (key.startsWith('@') ? Object.keys(value) : [key]))
      .flatMap((selector) => [...selector.matchAll(/\.([\w-]+)/g)].map((m) => m[1])),
  ),
];

export default plugin(({ addComponents, addUtilities }) => {
  addComponents(components);
  addUtilities(accentHelpers);
});
