import { useEffect } from 'react';
import { useTranslation } from '../i18n';
import { useThemeStore } from '../theme/themeStore';

export interface AppProps {
  isMiniPlayer: boolean;
}

/** The root view: the mini player in the "mini_player" window, the main layout everywhere else. */
export function App({ isMiniPlayer }: AppProps) {
  const { t } = useTranslation();

  useEffect(() => {
    useThemeStore.getState().applyTheme();
  }, []);

  if (isMiniPlayer) {
    return <div className="h-screen" data-view="mini-player" />;
  }

  return (
    <div
      className="flex h-screen flex-col overflow-hidden"
      style={{ background: 'var(--bg-app)', color: 'var(--text-1)' }}
      data-view="main"
    >
      <header
        className="titlebar shrink-0"
        style={{ background: 'var(--bg-panel)', borderBottom: '1px solid var(--border)' }}
        data-drag-region
      >
        <div className="titlebar-left">
          <img className="titlebar-icon" src="/icons/32x32.png" alt="" draggable={false} />
          <span className="titlebar-title" style={{ color: 'var(--text-2)' }}>
            velistra
          </span>
        </div>
      </header>
      <main className="flex flex-1 flex-col items-center justify-center gap-3">
        <img src="/icons/32x32.png" alt="" width={32} height={32} />
        <div className="text-lg font-semibold">velistra</div>
        <div style={{ color: 'var(--text-2)' }}>{t('app.tagline')}</div>
      </main>
    </div>
  );
}
