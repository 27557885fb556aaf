import { useTranslation } from '../../i18n';
import { useCopyText } from '../../shared/copyText';

/**
 * Copies a text to the clipboard; shows "✓" once the clipboard has it. Shown while the pointer is
 * over the block around it (a parent with the class "group").
 */
export function CopyButton({ text }: { text: string }) {
  const { t } = useTranslation();
  const { copied, copy } = useCopyText();

  return (
    <button
      type="button"
      title={t('common.copy')}
      aria-label={t('common.copy')}
      onClick={() => copy(text).catch(() => {})}
      className="absolute rounded px-1.5 text-xs opacity-0 transition-opacity focus:opacity-100 group-hover:opacity-100 top-1 right-1 bg-hover text-fg-2 border border-line-strong"
    >
      {copied ? '✓' : '⎘'}
    </button>
  );
}
