import { useEffect, useRef, useState, type ReactNode } from 'react';
import { updatesOffered } from '../../bridge/bridge';
import { SIDEBAR_LANGUAGES, useTranslation } from '../../i18n';
import { DotsIcon } from '../../shared/icons';
import { useMenuPlace } from './menuPlace';

/** "ZH" for both Chinese variants, "PT" for "pt-BR". */
export const languageLetters = (code: string) => code.slice(0, 2).toUpperCase();

const IMPORT_MODES = [
  { mode: 'merge', label: 'data.import_merge', style: 'btn-primary' },
  { mode: 'replace', label: 'data.import_replace', style: 'btn-danger' },
] as const;

export type MenuDialog = 'scheduler' | 'images' | 'update';

export interface MoreMenuProps {
  onOpen: (dialog: MenuDialog) => void;
  onMiniPlayer: () => void;
  onExport: () => void;
  onImport: (mode: 'merge' | 'replace') => void;
}

function Entry({ children, onClick }: { children: ReactNode; onClick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      className="flex w-full items-center gap-2 rounded px-2.5 py-1.5 text-left text-xs hover:bg-hover text-fg-1"
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const Divider = () => <div className="my-1 h-px bg-line" />;

/** The header's "⋯" button and the menu it drops: language, dialogs, mini player, backup. */
export function MoreMenu(props: MoreMenuProps) {
  const { t, lang, setLang } = useTranslation();
  const [open, setOpen] = useState(false);
  const [languagePage, setLanguagePage] = useState(false);
  // Stays chosen while the menu is closed by a press outside, until it is used or closed by "✕".
  const [importPage, setImportPage] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const place = useMenuPlace(open ? button.current : null, box, `${languagePage}:${importPage}`);

  const close = () => {
    setOpen(false);
    setLanguagePage(false);
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const run = (action: () => void) => () => {
    close();
    action();
  };

  return (
    <div ref={root}>
      <button
        ref={button}
        type="button"
        className={`icon-btn ${open ? 'active' : ''}`}
        title={t('sidebar.more')}
        aria-label={t('sidebar.more')}
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <DotsIcon />
      </button>
      {open && (
        <div
          ref={box}
          role="menu"
          className="fixed z-40 w-56 rounded-lg border border-line-strong bg-card p-1 shadow-xl"
          style={place}
        >
          {languagePage ? (
            <>
              <Entry onClick={() => setLanguagePage(false)}>← Language</Entry>
              <Divider />
              <div className="max-h-[200px] overflow-y-auto">
                {SIDEBAR_LANGUAGES.map((l) => (
                  <button
                    key={l.code}
                    type="button"
                    role="menuitemradio"
                    aria-checked={l.code === lang}
                    className={`flex w-full items-center gap-2 rounded px-2.5 py-1 text-left text-xs hover:bg-hover ${
                      l.code === lang ? 'font-semibold text-[var(--accent)]' : 'text-fg-1'
                    }`}
                    onClick={run(() => setLang(l.code))}
                  >
                    <span className="w-6 text-[10px] opacity-70">{languageLetters(l.code)}</span>
                    {l.name}
                  </button>
                ))}
              </div>
            </>
          ) : (
            <>
              <Entry onClick={() => setLanguagePage(true)}>
                <span className="w-6 text-[10px] opacity-70">{languageLetters(lang)}</span>
                <span className="flex-1">Language</span>
                <span className="text-fg-3">›</span>
              </Entry>
              <Divider />
              <Entry onClick={run(() => props.onOpen('scheduler'))}>🕐 {t('sidebar.scheduler_title')}</Entry>
              <Entry onClick={run(() => props.onOpen('images'))}>🖼 {t('sidebar.images_title')}</Entry>
              <Entry onClick={run(props.onMiniPlayer)}>⊡ {t('sidebar.mini_player')}</Entry>
              {updatesOffered() && <Entry onClick={run(() => props.onOpen('update'))}>↺ {t('updater.title')}</Entry>}
              <Divider />
              {importPage ? (
                <div className="px-2 py-1">
                  <div className="mb-1.5 text-[11px] text-fg-2">{t('data.import_method')}</div>
                  <div className="flex gap-1">
                    {IMPORT_MODES.map(({ mode, label, style }) => (
                      <button
                        key={mode}
                        type="button"
                        className={`btn min-w-0 flex-1 shrink px-2 ${style}`}
                        onClick={run(() => {
                          setImportPage(false);
                          props.onImport(mode);
                        })}
                      >
                        {t(label)}
                      </button>
                    ))}
                    <button
                      type="button"
                      className="btn btn-ghost px-2"
                      aria-label={t('common.close')}
                      onClick={() => setImportPage(false)}
                    >
                      ✕
                    </button>
                  </div>
                </div>
              ) : (
                <>
                  <Entry onClick={run(props.onExport)}>{t('data.export')}</Entry>
                  <Entry onClick={() => setImportPage(true)}>{t('data.import')}</Entry>
                </>
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
