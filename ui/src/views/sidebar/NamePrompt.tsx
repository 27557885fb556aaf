import { clipCodePoints, NAME_MAX } from '../textLimits';

export interface PromptState {
  open: boolean;
  text: string;
  error: string;
}

export const CLOSED_PROMPT: PromptState = { open: false, text: '', error: '' };

export interface NamePromptProps {
  caption: string;
  placeholder: string;
  state: PromptState;
  onText: (text: string) => void;
  submitLabel: string;
  submitClass: string;
  onSubmit: () => void;
  cancelLabel: string;
  cancelClass: string;
  onCancel: () => void;
}

/** A caption, a focused name field with its error line, and two buttons; Enter submits, Escape cancels. */
export function NamePrompt(props: NamePromptProps) {
  const { state } = props;
  return (
    <div className="flex flex-col gap-1.5">
      <div className="text-[11px] text-fg-2">{props.caption}</div>
      <input
        autoFocus
        className={`ui-input w-full ${state.error ? '!border-danger' : ''}`}
        placeholder={props.placeholder}
        value={state.text}
        aria-invalid={state.error !== ''}
        onChange={(e) => props.onText(clipCodePoints(e.target.value, NAME_MAX))}
        onKeyDown={(e) => {
          if (e.key === 'Enter') props.onSubmit();
          else if (e.key === 'Escape') props.onCancel();
        }}
      />
      {state.error && (
        <div className="text-[11px] leading-tight text-danger" role="alert">
          {state.error}
        </div>
      )}
      <div className="flex gap-1.5">
        <button type="button" className={`btn flex-1 ${props.submitClass}`} onClick={props.onSubmit}>
          {props.submitLabel}
        </button>
        <button type="button" className={`btn ${props.cancelClass}`} onClick={props.onCancel}>
          {props.cancelLabel}
        </button>
      </div>
    </div>
  );
}
