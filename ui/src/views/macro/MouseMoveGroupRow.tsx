import { useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from '../../i18n';
import type { MacroEvent } from '../../bridge/types';
import { TrashIcon } from '../../shared/icons';
import { DOT_CLASSES } from './steps';
import { ROW_HEIGHT, RowButton, StepRow } from './StepRow';

export interface MouseMoveGroupRowProps {
  count: number;
  startIndex: number;
  from: { x: number; y: number };
  to: { x: number; y: number };
  isActive: boolean;
  activeIndex: number;
  groupEvents: readonly MacroEvent[];
  totalEventsCount: number;
  onUpdate: (index: number, event: MacroEvent) => void;
  onDelete: (index: number) => void;
  onMove: (from: number, to: number) => void;
  onMoveGroupUp?: () => void;
  onMoveGroupDown?: () => void;
  onDeleteGroup: (start: number, count: number) => void;
  onDragStart?: (e: ReactPointerEvent) => void;
  /** The expanded state, when the list keeps it; otherwise the row keeps its own. */
  expanded?: boolean;
  onExpandedChange?: (expanded: boolean) => void;
  onEditingChange?: (index: number, editing: boolean) => void;
}

/** A run of mouse moves shown as one line, which opens into its single steps. */
export function MouseMoveGroupRow(props: MouseMoveGroupRowProps) {
  const { t } = useTranslation();
  const { count, startIndex, from, to, isActive, activeIndex, groupEvents, totalEventsCount } = props;
  const [ownExpanded, setOwnExpanded] = useState(false);
  const expanded = props.expanded ?? ownExpanded;
  const setExpanded = (on: boolean) => (props.onExpandedChange ? props.onExpandedChange(on) : setOwnExpanded(on));

  const deleteGroup = () => {
    if (window.confirm(t('common.confirm_delete'))) props.onDeleteGroup(startIndex, count);
  };

  return (
    <div data-group={startIndex}>
      <div
        className={`group flex items-center gap-2 rounded pl-1 pr-1 text-xs text-fg-1 ${isActive ? 'bg-[rgba(34,197,94,0.18)]' : ''}`}
        style={{ height: ROW_HEIGHT }}
        data-active={isActive || undefined}
      >
        <span
          className={`w-3 shrink-0 cursor-grab touch-none select-none text-center text-fg-3 ${props.onDragStart ? 'invisible group-hover:visible' : 'invisible'}`}
          onPointerDown={props.onDragStart}
          data-drag-handle={props.onDragStart ? '' : undefined}
        >
          ⠿
        </span>
        <span className="w-12 shrink-0 text-right tabular-nums text-fg-3">{startIndex + 1}…</span>
        <span className={`h-2 w-2 shrink-0 rounded-full opacity-50 ${DOT_CLASSES.blue}`} />
        <span className="w-4 shrink-0 text-center">🖱</span>
        <span className="min-w-0 flex-1 truncate">
          {t('step.mouse_move_group', { count })}
          <span className="ml-1 text-fg-3 text-[10px]">
            ({from.x},{from.y}) → ({to.x},{to.y})
          </span>
        </span>
        <span className="invisible flex w-[88px] shrink-0 items-center justify-end group-hover:visible">
          {props.onMoveGroupUp && <RowButton label="▲" title={t('step.move_up')} onClick={props.onMoveGroupUp} />}
          {props.onMoveGroupDown && <RowButton label="▼" title={t('step.move_down')} onClick={props.onMoveGroupDown} />}
          <RowButton label={<TrashIcon size={12} />} title={t('common.delete')} onClick={deleteGroup} />
        </span>
        <RowButton
          label={expanded ? '−' : '+'}
          title={t(expanded ? 'step.collapse_group' : 'step.expand_group')}
          onClick={() => setExpanded(!expanded)}
        />
      </div>
      {expanded &&
        groupEvents.map((event, k) => {
          const index = startIndex + k;
          return (
            <StepRow
              key={index}
              index={index}
              event={event}
              isActive={index === activeIndex}
              indent
              onUpdate={props.onUpdate}
              onDelete={props.onDelete}
              onMoveUp={index >= 1 ? () => props.onMove(index, index - 1) : undefined}
              onMoveDown={index < totalEventsCount - 1 ? () => props.onMove(index, index + 1) : undefined}
              onEditingChange={props.onEditingChange}
            />
          );
        })}
    </div>
  );
}
