import { useTranslation } from '../../i18n';
import { useCopyText } from '../../shared/copyText';
import { REFERENCE_KEY_NAMES, referenceFor } from './referenceData';

export interface ReferencePanelProps {
  width: number;
}

/** The script language's commands with their syntax and examples, in the UI language. */
export function ReferencePanel({ width }: ReferencePanelProps) {
  const { t, lang } = useTranslation();
  return (
    <aside
      // The editor beside it keeps room for its lines in a narrow window.
      className="h-full max-w-[max(160px,calc(100%-300px))] shrink-0 overflow-y-auto border-l border-slate-700 bg-slate-900 text-xs text-slate-200"
      style={{ width }}
      data-view="reference"
    >
      <div className="sticky top-0 z-10 px-3 py-2 font-semibold bg-slate-900">{t('ref.title')}</div>
      <div className="flex flex-col gap-3 px-3 pb-3">
        {referenceFor(lang).map((entry) => (
          <section key={entry.cmd} data-ref-entry>
            <div className="font-mono text-[11px] font-semibold text-purple-400">{entry.cmd}</div>
            <div className="mt-0.5 text-slate-400">{entry.desc}</div>
            <div className="group relative mt-1">
              <pre className="overflow-x-auto whitespace-pre rounded p-2 font-mono text-[11px] bg-slate-950 text-slate-300 select-text">
                {entry.example}
              </pre>
              <div className="invisible absolute right-1 top-1 group-hover:visible">
                <ExampleCopyButton text={entry.example} />
              </div>
            </div>
          </section>
        ))}
        <div>
          <div className="mb-1 font-semibold text-slate-400">{t('ref.key_names')}</div>
          <div className="flex flex-wrap gap-1">
            {REFERENCE_KEY_NAMES.map((name) => (
              <span key={name} className="rounded px-1.5 py-0.5 font-mono text-[10px] bg-slate-800 text-slate-300">
                {name}
              </span>
            ))}
          </div>
        </div>
        <div className="flex flex-col gap-1 pt-2 border-t border-slate-700 text-slate-400">
          <div>{t('ref.tip_comment')}</div>
          <div>{t('ref.tip_indent')}</div>
        </div>
      </div>
    </aside>
  );
}

export function ExampleCopyButton({ text }: { text: string }) {
  const { t } = useTranslation();
  const { copied, copy } = useCopyText();
  const onCopy = () => copy(text).catch((e) => console.warn('clipboard write failed:', e));

  return (
    <button
      type="button"
      className={`rounded bg-slate-800 px-1 text-[11px] ${copied ? 'text-green-400' : 'text-slate-400'}`}
      title={t('common.copy')}
      aria-label={t('common.copy')}
      onClick={() => void onCopy()}
    >
      {copied ? '✓' : '⎘'}
    </button>
  );
}
