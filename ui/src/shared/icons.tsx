// Small line icons drawn in the current text colour.

const common = {
  width: 14,
  height: 14,
  viewBox: '0 0 16 16',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 1.4,
  strokeLinecap: 'round' as const,
  strokeLinejoin: 'round' as const,
  'aria-hidden': true,
};

export function GearIcon() {
  return (
    <svg {...common}>
      <circle cx="8" cy="8" r="2.2" />
      <path d="M8 1.5v1.8M8 12.7v1.8M1.5 8h1.8M12.7 8h1.8M3.4 3.4l1.3 1.3M11.3 11.3l1.3 1.3M3.4 12.6l1.3-1.3M11.3 4.7l1.3-1.3" />
      <circle cx="8" cy="8" r="4.6" />
    </svg>
  );
}

export function HelpIcon() {
  return (
    <svg {...common}>
      <circle cx="8" cy="8" r="6.5" />
      <path d="M6.1 6.2a2 2 0 1 1 2.7 1.9c-.5.2-.8.6-.8 1.1v.5" />
      <circle cx="8" cy="11.6" r=".4" fill="currentColor" />
    </svg>
  );
}

export function DotsIcon() {
  return (
    <svg {...common} stroke="none" fill="currentColor">
      <circle cx="3.5" cy="8" r="1.3" />
      <circle cx="8" cy="8" r="1.3" />
      <circle cx="12.5" cy="8" r="1.3" />
    </svg>
  );
}

export function ClockIcon() {
  return (
    <svg {...common}>
      <circle cx="8" cy="8" r="6.5" />
      <path d="M8 4.5V8l2.4 1.6" />
    </svg>
  );
}

/** Edit: a pencil. */
export function PencilIcon({ size = 14 }: { size?: number }) {
  return (
    <svg {...common} width={size} height={size} data-icon="edit">
      <path d="M10.8 2.6l2.6 2.6-7.9 7.9-3.2.6.6-3.2z" />
      <path d="M9.4 4l2.6 2.6" />
    </svg>
  );
}

/** Delete: a bin with its lid. */
export function TrashIcon({ size = 14 }: { size?: number }) {
  return (
    <svg {...common} width={size} height={size} data-icon="delete">
      <path d="M2.5 4.2h11M6.2 4.2V2.6h3.6v1.6" />
      <path d="M3.9 4.2l.7 9.2h6.8l.7-9.2M6.6 6.6v4.6M9.4 6.6v4.6" />
    </svg>
  );
}

/** Recording: a red disc in a ring. */
export function RecordIcon({ size = 14 }: { size?: number }) {
  return (
    <svg {...common} width={size} height={size} stroke="#ef4444" data-icon="record">
      <circle cx="8" cy="8" r="6.6" strokeWidth={1.2} />
      <circle cx="8" cy="8" r="4.2" fill="#ef4444" stroke="none" />
    </svg>
  );
}
