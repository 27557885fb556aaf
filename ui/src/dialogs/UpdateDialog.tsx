import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { errorText, listen } from '../bridge/bridge';
import { checkForUpdate, downloadAndInstallUpdate, restartProgram } from '../stores/shell';
import type { UpdateInfo } from '../bridge/types';
import { DialogFrame } from './DialogFrame';

export interface UpdateDialogProps {
  onClose: () => void;
}

export type UpdateState =
  | { kind: 'checking' }
  | { kind: 'idle' }
  | { kind: 'available'; version: string; body: string | null; packaged?: boolean }
  | { kind: 'downloading'; progress: number }
  | { kind: 'ready' }
  | { kind: 'error'; message: string };

/** Percent of the package received: rounded, within 0..100, and 0 while the length is unknown. */
export function downloadPercent(downloaded: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}

function availableState(offer: UpdateInfo): UpdateState {
  return { kind: 'available', version: offer.version, body: offer.body, packaged: offer.canInstall === false };
}

/** Checks for a newer version, shows what it offers, downloads and installs it, offers the restart. */
export function UpdateDialog({ onClose }: UpdateDialogProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<UpdateState>({ kind: 'checking' });
  const live = useRef(true);
  // One check or download at a time; presses meanwhile are ignored.
  const busy = useRef(false);

  const show = useCallback((next: UpdateState) => {
    if (live.current) setState(next);
  }, []);

  const check = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    show({ kind: 'checking' });
    try {
      const offer = await checkForUpdate();
      show(offer ? availableState(offer) : { kind: 'idle' });
    } catch (e) {
      show({ kind: 'error', message: errorText(e) });
    } finally {
      busy.current = false;
    }
  }, [show]);

  const install = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    let unlisten: (() => void) | null = null;
    try {
      // The offer is asked again; when nothing is offered now, the dialog stays as it is.
      const offer = await checkForUpdate();
      if (!offer) return;
      if (offer.canInstall === false) {
        show(availableState(offer));
        return;
      }
      let downloaded = 0;
      let total = 0;
      unlisten = await listen('updater://progress', ({ payload }) => {
        if (payload.event === 'Started') {
          total = typeof payload.contentLength === 'number' ? payload.contentLength : 0;
          show({ kind: 'downloading', progress: 0 });
        } else if (payload.event === 'Progress') {
          downloaded += typeof payload.chunkLength === 'number' ? payload.chunkLength : 0;
          show({ kind: 'downloading', progress: downloadPercent(downloaded, total) });
        } else if (payload.event === 'Finished') {
          show({ kind: 'ready' });
        }
      });
      await downloadAndInstallUpdate();
    } catch (e) {
      show({ kind: 'error', message: errorText(e) });
    } finally {
      unlisten?.();
      busy.current = false;
    }
  }, [show]);

  useEffect(() => {
    live.current = true;
    void check();
    return () => {
      live.current = false;
    };
  }, [check]);

  const restart = () => {
    restartProgram().catch(() => {});
  };

  return (
    <DialogFrame
      label={t('updater.title')}
      width={480}
      name="update"
      zIndex={60}
      onEscape={onClose}
      panelClass="p-6 overflow-y-auto"
    >
      <div className="mb-4 flex items-center justify-between">
        <h2 className="m-0 text-sm font-semibold">{t('updater.title')}</h2>
        <button type="button" className="icon-btn" aria-label={t('common.close')} onClick={onClose}>
          ✕
        </button>
      </div>
      <UpdateBody state={state} onRecheck={check} onInstall={install} onRestart={restart} onClose={onClose} />
    </DialogFrame>
  );
}

function UpdateBody({
  state,
  onRecheck,
  onInstall,
  onRestart,
  onClose,
}: {
  state: UpdateState;
  onRecheck: () => void;
  onInstall: () => void;
  onRestart: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const buttons = (...items: [string, string, () => void][]) => (
    <div className="mt-4 flex justify-end gap-2">
      {items.map(([label, kind, action]) => (
        <button key={label} type="button" className={`btn ${kind}`} onClick={action}>
          {label}
        </button>
      ))}
    </div>
  );

  switch (state.kind) {
    case 'checking':
      return <p className="text-fg-2">{t('updater.checking')}</p>;
    case 'idle':
      return (
        <>
          <p className="text-fg-2">{t('updater.up_to_date')}</p>
          {buttons([t('updater.recheck'), 'btn-ghost', onRecheck], [t('common.close'), 'btn-primary', onClose])}
        </>
      );
    case 'available':
      return (
        <>
          <div className="rounded-md px-3 py-2 bg-[rgba(59,130,246,0.12)] border border-[rgba(59,130,246,0.3)] text-blue-300">
            {t('updater.available', { version: state.version })}
          </div>
          {state.body ? (
            <pre
              className="mt-3 overflow-auto whitespace-pre-wrap break-words rounded-md p-3 font-mono text-xs max-h-48 bg-app border border-line text-fg-2"
              data-release-notes
            >
              {state.body}
            </pre>
          ) : null}
          {state.packaged ? (
            <>
              <p className="mt-3 text-fg-2" data-package-managed>
                {t('updater.package_managed')}
              </p>
              {buttons([t('common.close'), 'btn-primary', onClose])}
            </>
          ) : (
            buttons(
              [t('updater.later'), 'btn-ghost', onClose],
              [t('updater.download_install'), 'btn-primary', onInstall],
            )
          )}
        </>
      );
    case 'downloading':
      return (
        <>
          <p className="text-fg-2">{t('updater.downloading', { progress: state.progress })}</p>
          <div
            className="mt-2 overflow-hidden rounded-full h-2 bg-line-strong"
            role="progressbar"
            aria-valuenow={state.progress}
            aria-valuemin={0}
            aria-valuemax={100}
          >
            <div
              className="h-full rounded-full bg-[var(--accent)] transition-[width] duration-300 ease-[ease]"
              style={{ width: `${state.progress}%` }}
            />
          </div>
        </>
      );
    case 'ready':
      return (
        <>
          <p className="text-success">{t('updater.install_complete')}</p>
          {buttons([t('updater.restart'), 'btn-primary', onRestart])}
        </>
      );
    case 'error':
      return (
        <>
          <div
            className="whitespace-pre-wrap break-words rounded-md px-3 py-2 font-mono text-xs bg-[rgba(239,68,68,0.12)] border border-[rgba(239,68,68,0.3)] text-danger"
            role="alert"
          >
            {state.message}
          </div>
          {buttons([t('updater.retry'), 'btn-ghost', onRecheck], [t('common.close'), 'btn-primary', onClose])}
        </>
      );
  }
}
