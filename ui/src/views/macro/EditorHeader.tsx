import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../i18n';
import { errorText } from '../../bridge/bridge';
import { DESCRIPTION_MAX, NAME_MAX, clipCodePoints } from '../textLimits';

export interface EditorHeaderProps {
  name: string;
  description: string;
  accentColor: 'blue' | 'purple';
  /** Gets the trimmed new name; a rejection is shown in the header. */
  onNameSave: (name: string) => Promise<unknown> | void;
  /** Gets the new description as typed; a rejection is shown in the header. */
  onDescSave: (description: string) => Promise<unknown> | void;
  height: number;
  /** Whether another item already has this name; such a name is refused. */
  isNameTaken?: (name: string) => boolean;
}

/** Whether another item (a different id) already has exactly this name. */
export function nameTaken(items: readonly { id: string; name: string }[], id: string, name: string): boolean {
  return items.some((item) => item.id !== id && item.name === name);
}

/** The name and description of the macro or script shown, edited in place. */
export function EditorHeader({
  name,
  description,
  accentColor,
  onNameSave,
  onDescSave,
  height,
  isNameTaken,
}: EditorHeaderProps) {
  const { t } = useTranslation();
  const [nameText, setNameText] = useState(name);
  const [descText, setDescText] = useState(description);
  const [error, setError] = useState<string | null>(null);
  // What is stored as far as this header knows: a description save does not reload the item.
  const savedDesc = useRef(description);

  useEffect(() => {
    setNameText(name);
    setError(null);
  }, [name]);
  useEffect(() => {
    setDescText(description);
    savedDesc.current = description;
    setError(null);
  }, [description]);

  const run = async (save: () => Promise<unknown> | void, done: () => void) => {
    setError(null);
    try {
      await save();
      done();
    } catch (e) {
      setError(errorText(e));
    }
  };

  const commitName = () => {
    const trimmed = nameText.trim();
    if (trimmed === '' || nameText === name) return;
    if (trimmed !== name && isNameTaken?.(trimmed)) {
      window.alert(t('common.name_taken'));
      setNameText(name);
      return;
    }
    void run(
      () => onNameSave(trimmed),
      () => setNameText(trimmed),
    );
  };

  const commitDesc = () => {
    const text = descText;
    if (text === savedDesc.current) return;
    void run(
      () => onDescSave(text),
      () => {
        savedDesc.current = text;
      },
    );
  };

  const focusBorder = accentColor === 'purple' ? 'focus:border-purple-500' : 'focus:border-blue-500';

  return (
    <div className="flex shrink-0 flex-col gap-1 px-4 pb-2 pt-3" style={{ height }} data-view="editor-header">
      <div className="flex items-center gap-2">
        <input
          className={`min-w-0 flex-1 border-b border-transparent bg-transparent text-base font-bold text-fg-1 outline-none hover:border-line-strong ${focusBorder}`}
          value={nameText}
          onChange={(e) => setNameText(clipCodePoints(e.target.value, NAME_MAX))}
          onBlur={commitName}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
          aria-label="name"
        />
        {error !== null && (
          <span className="max-w-[50%] truncate text-xs text-danger" title={error} role="alert">
            {error}
          </span>
        )}
      </div>
      <textarea
        className="min-h-0 w-full flex-1 resize-none bg-transparent text-xs outline-none text-fg-2"
        value={descText}
        placeholder={t('editor.desc_placeholder')}
        onChange={(e) => setDescText(clipCodePoints(e.target.value, DESCRIPTION_MAX))}
        onBlur={commitDesc}
        aria-label="description"
      />
    </div>
  );
}
