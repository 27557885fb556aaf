import { useCallback, useRef, useState } from 'react';
import { t as translateNow, useTranslation } from '../../i18n';
import { useAppStore } from '../../stores/appStore';
import { errorText } from '../../bridge/bridge';
import { defaultScriptName } from '../../stores/defaultNames';
import { useLanguageStore } from '../../stores/languageStore';
import { confirmDiscardUnsaved } from '../../stores/unsavedGuard';
import { CLOSED_PROMPT, NamePrompt, type PromptState } from './NamePrompt';

export interface NewScriptControls {
  prompt: PromptState;
  open: () => void;
  close: () => void;
  setText: (text: string) => void;
  create: () => Promise<void>;
}

export function useNewScriptControls(): NewScriptControls {
  const [prompt, setPrompt] = useState<PromptState>(CLOSED_PROMPT);
  const promptRef = useRef(prompt);
  promptRef.current = prompt;
  const busy = useRef(false);

  const create = async () => {
    if (busy.current) return;
    const name = promptRef.current.text.trim() || defaultScriptName(useLanguageStore.getState().lang);
    const s = useAppStore.getState();
    if (s.scripts.some((m) => m.name === name)) {
      setPrompt((p) => ({ ...p, error: translateNow('common.name_taken') }));
      return;
    }
    // The new script becomes the selection and would replace unsaved text in the editor.
    if (!confirmDiscardUnsaved()) return;
    busy.current = true;
    try {
      await s.saveScript(name, '');
      setPrompt(CLOSED_PROMPT);
    } catch (e) {
      setPrompt((p) => ({ ...p, error: errorText(e) }));
    } finally {
      busy.current = false;
    }
  };

  return {
    prompt,
    open: useCallback(() => setPrompt({ open: true, text: '', error: '' }), []),
    close: useCallback(() => setPrompt(CLOSED_PROMPT), []),
    setText: useCallback((text: string) => setPrompt((p) => ({ ...p, text, error: '' })), []),
    create,
  };
}

/** The SCR tab's command panel: the New Script button or its name prompt. */
export function NewScriptPanel({ controls }: { controls: NewScriptControls }) {
  const { t } = useTranslation();
  if (!controls.prompt.open) {
    return (
      <button type="button" className="btn btn-new-script w-full" onClick={controls.open}>
        {t('script.new')}
      </button>
    );
  }
  return (
    <NamePrompt
      caption={t('script.name_hint')}
      placeholder={t('script.name_placeholder')}
      state={controls.prompt}
      onText={controls.setText}
      submitLabel={t('common.create')}
      submitClass="btn-primary"
      onSubmit={() => void controls.create()}
      cancelLabel={t('common.cancel')}
      cancelClass="btn-ghost"
      onCancel={controls.close}
    />
  );
}
