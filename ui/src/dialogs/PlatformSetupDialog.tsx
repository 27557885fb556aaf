import { useEffect, useRef, useState } from 'react';
import { useTranslation, type TKey } from '../i18n';
import * as cmd from '../shared/directCommands';
import type { PlatformSetupStatus } from '../bridge/types';
import { DialogFrame } from './DialogFrame';
import { markPlatformSetupDone } from './firstRun';
import { CodeBlock } from './help/CodeBlock';

export interface PlatformSetupDialogProps {
  onClose: () => void;
}

/** The helper programs this build starts, by the status field that tells whether each is there. */
const LINUX_HELPERS: readonly { field: keyof PlatformSetupStatus; program: string; pkg: string; purpose: TKey }[] = [
  { field: 'zenity_or_kdialog', program: 'zenity', pkg: 'zenity', purpose: 'setup.zenity_purpose' },
];

/** The packages to install for the helpers that are missing. */
export function missingPackages(status: PlatformSetupStatus): string[] {
  return LINUX_HELPERS.filter((h) => status[h.field] !== true).map((h) => h.pkg);
}

/**
 * The one-time check whether the platform needs extra setup. It shows itself only when the
 * native side says so; otherwise it marks the check done and closes at once.
 */
export function PlatformSetupDialog({ onClose }: PlatformSetupDialogProps) {
  const { t } = useTranslation();
  const [status, setStatus] = useState<PlatformSetupStatus | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  const finish = () => {
    markPlatformSetupDone();
    onCloseRef.current();
  };

  useEffect(() => {
    let live = true;
    cmd.checkPlatformSetup().then(
      (answer) => {
        if (!live) return;
        if (!answer || answer.os === 'windows' || answer.needs_setup === false) finish();
        else setStatus(answer);
      },
      () => {
        if (live) finish();
      },
    );
    return () => {
      live = false;
    };
  }, []);

  if (!status) return null;
  const linux = status.os === 'linux';
  const missing = linux ? missingPackages(status) : [];
  return (
    <DialogFrame label={t('setup.title')} width={440} panelClass="p-6" onEscape={finish}>
      <h2 className="text-base font-semibold text-fg-1 mb-1">{t('setup.title')}</h2>
      <p className="mb-4 text-xs text-fg-2">{t('setup.subtitle')}</p>
      {linux ? (
        <>
          <div className="mb-4 flex flex-col gap-1.5">
            {LINUX_HELPERS.map((h) => {
              const ok = status[h.field] === true;
              return (
                <div
                  key={h.program}
                  data-helper={h.program}
                  className="flex items-center justify-between gap-3 rounded-lg px-3 py-2 text-xs bg-app border border-line-strong"
                >
                  <span>
                    <span className="font-mono text-fg-1">{h.program}</span>
                    <span className="ml-2 text-fg-3">{t(h.purpose)}</span>
                  </span>
                  <span className={ok ? 'text-success' : 'text-danger'}>
                    {ok ? t('setup.ok_label') : t('setup.ng_label')}
                  </span>
                </div>
              );
            })}
          </div>
          {missing.length > 0 ? (
            <div className="mb-4">
              <div className="mb-1 text-xs font-semibold text-fg-1">{t('setup.linux_install_title')}</div>
              <p className="mb-2 text-xs text-fg-2">{t('setup.linux_install_body')}</p>
              <CodeBlock text={`sudo apt install ${missing.join(' ')}`} />
            </div>
          ) : (
            <p className="mb-4 text-xs text-success">{t('setup.all_done')}</p>
          )}
        </>
      ) : null}
      <button type="button" className="btn w-full justify-center text-white bg-blue-600" onClick={finish}>
        {t('setup.close')}
      </button>
    </DialogFrame>
  );
}
