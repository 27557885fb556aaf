import { memo, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import type { MacroEvent, MouseButton } from '../../bridge/types';
import { PencilIcon, TrashIcon } from '../../shared/icons';
import { ButtonChoice, NumberField } from './fields';
import { DOT_CLASSES, INT32, describeStep, readIntField, vkDisplayName } from './steps';

/** The height of one step line; the windowed list relies on it. */
export const ROW_HEIGHT = 28;

export interface StepRowProps {
  index: number;
  event: MacroEvent;
  isActive: boolean;
  onUpdate?: (index: number, event: MacroEvent) => void;
  onDelete?: (index: number) => void;
  onMoveUp?: () => void;
  onMoveDown?: () => void;
  onDragStart?: (e: ReactPointerEvent) => void;
  /** Tells the list that the row's edit form opened or closed. */
  onEditingChange?: (index: number, editing: boolean) => void;
  indent?: boolean;
}

export const StepRow = memo(function StepRow({
  index,
  event,
  isActive,
  onUpdate,
  onDelete,
  onMoveUp,
  onMoveDown,
  onDragStart,
  onEditingChange,
  indent = false,
}: StepRowProps) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const openAt = useRef<number | null>(null);
  const report = useRef(onEditingChange);
  report.current = onEditingChange;

  const openedOn = useRef('');

  const setEdit = (on: boolean) => {
    setEditing(on);
    openAt.current = on ? index : null;
    if (on) openedOn.current = JSON.stringify(event);
    onEditingChange?.(index, on);
  };

  // A form whose step changed under it (a move or delete elsewhere shifted the list) closes,
  // so that its save never lands on another step.
  useEffect(() => {
    if (editing && JSON.stringify(event) !== openedOn.current) setEdit(false);
  });

  // A row that goes while its form is open closes the form for the list too.
  useEffect(
    () => () => {
      if (openAt.current !== null) report.current?.(openAt.current, false);
    },
    [],
  );

  if (editing && onUpdate) {
    return (
      <StepEditForm
        event={event}
        indent={indent}
        onSave={(edited) => {
          setEdit(false);
          onUpdate(index, edited);
        }}
        onCancel={() => setEdit(false)}
      />
    );
  }

  const look = describeStep(t, event);
  return (
    <div
      className={`group flex items-center gap-2 rounded pr-1 text-xs text-fg-1 ${indent ? 'pl-6' : 'pl-1'} ${isActive ? 'bg-[rgba(34,197,94,0.18)]' : ''}`}
      style={{ height: ROW_HEIGHT }}
      data-step={index}
      data-active={isActive || undefined}
    >
      <span
        className={`w-3 shrink-0 cursor-grab touch-none select-none text-center text-fg-3 ${onDragStart ? 'invisible group-hover:visible' : 'invisible'}`}
        onPointerDown={onDragStart}
        data-drag-handle={onDragStart ? '' : undefined}
      >
        ⠿
      </span>
      <span className="w-12 shrink-0 text-right tabular-nums text-fg-3">{index + 1}</span>
      <span className={`h-2 w-2 shrink-0 rounded-full ${DOT_CLASSES[look.dot]}`} />
      <span className="w-4 shrink-0 text-center">{look.icon}</span>
      <span className="min-w-0 flex-1 truncate">
        {look.label}
        {look.sublabel !== undefined && <span className="ml-1 text-fg-3 text-[10px]">{look.sublabel}</span>}
      </span>
      <span className="shrink-0 tabular-nums text-fg-2">{event.delay}ms</span>
      <span className="invisible flex w-[88px] shrink-0 items-center justify-end group-hover:visible">
        {onMoveUp && <RowButton label="▲" title={t('step.move_up')} onClick={onMoveUp} />}
        {onMoveDown && <RowButton label="▼" title={t('step.move_down')} onClick={onMoveDown} />}
        {onUpdate && (
          <RowButton label={<PencilIcon size={12} />} title={t('step.edit')} onClick={() => setEdit(true)} />
        )}
        {onDelete && (
          <RowButton label={<TrashIcon size={12} />} title={t('common.delete')} onClick={() => onDelete(index)} />
        )}
      </span>
    </div>
  );
});

export function RowButton({ label, title, onClick }: { label: ReactNode; title: string; onClick: () => void }) {
  return (
    <button
      type="button"
      className="icon-btn w-[22px] h-[22px] text-[11px]"
      title={title}
      aria-label={title}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

/** The fields of a step being edited, as typed. */
interface Draft {
  delay: string;
  vk: string;
  x: string;
  y: string;
  dx: string;
  dy: string;
  button: MouseButton;
}

function draftOf(e: MacroEvent): Draft {
  return {
    delay: String(e.delay),
    vk: 'vk' in e ? String(e.vk) : '0',
    x: 'x' in e ? String(e.x) : '0',
    y: 'y' in e ? String(e.y) : '0',
    dx: e.type === 'scroll' ? String(e.delta_x) : '0',
    dy: e.type === 'scroll' ? String(e.delta_y) : '0',
    button: 'button' in e ? e.button : 'left',
  };
}

function edited(e: MacroEvent, d: Draft): MacroEvent {
  const delay = readIntField(d.delay, 0, Number.MAX_SAFE_INTEGER);
  const int = (text: string) => readIntField(text, INT32.min, INT32.max);
  switch (e.type) {
    case 'key_down':
    case 'key_up':
      return { ...e, delay, vk: readIntField(d.vk, 0, 255) };
    case 'mouse_move':
      return { ...e, delay, x: int(d.x), y: int(d.y) };
    case 'mouse_down':
    case 'mouse_up':
      return { ...e, delay, button: d.button };
    case 'scroll':
      return { ...e, delay, delta_x: int(d.dx), delta_y: int(d.dy) };
    case 'wait':
      return { ...e, delay };
  }
}

function StepEditForm({
  event,
  indent,
  onSave,
  onCancel,
}: {
  event: MacroEvent;
  indent: boolean;
  onSave: (e: MacroEvent) => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(() => draftOf(event));
  const field = (key: keyof Omit<Draft, 'button'>) => ({
    value: draft[key],
    onChange: (text: string) => setDraft((d) => ({ ...d, [key]: text })),
  });

  return (
    <div
      className={`my-0.5 flex flex-wrap items-center gap-3 rounded border border-line-strong bg-card px-2 py-2 ${indent ? 'ml-6' : ''}`}
      data-step-editor
    >
      <NumberField label={t('step.delay_label')} min={0} {...field('delay')} />
      {(event.type === 'key_down' || event.type === 'key_up') && (
        <NumberField
          label={t('step.vk_label')}
          min={0}
          max={255}
          width="w-16"
          {...field('vk')}
          suffix={<span className="text-fg-3">({vkDisplayName(readIntField(draft.vk, 0, 255))})</span>}
        />
      )}
      {event.type === 'mouse_move' && (
        <>
          <NumberField label="X" {...field('x')} />
          <NumberField label="Y" {...field('y')} />
        </>
      )}
      {(event.type === 'mouse_down' || event.type === 'mouse_up') && (
        <ButtonChoice value={draft.button} onChange={(button) => setDraft((d) => ({ ...d, button }))} />
      )}
      {event.type === 'scroll' && (
        <>
          <NumberField label="ΔX" {...field('dx')} />
          <NumberField label="ΔY" {...field('dy')} />
        </>
      )}
      <span className="ml-auto flex gap-1">
        <button type="button" className="btn btn-primary" onClick={() => onSave(edited(event, draft))}>
          {t('common.save')}
        </button>
        <button type="button" className="btn btn-ghost" onClick={onCancel}>
          {t('common.cancel')}
        </button>
      </span>
    </div>
  );
}
