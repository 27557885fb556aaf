import { useEffect, useState } from 'react';
import { useTranslation, type TKey } from '../i18n';
import * as cmd from '../shared/directCommands';
import { DialogFrame, DialogHead, DialogTabs } from './DialogFrame';
import { AdvancedTab } from './settings/AdvancedTab';
import { AppearanceTab } from './settings/AppearanceTab';
import { HotkeysTab } from './settings/HotkeysTab';
import { RecordingTab } from './settings/RecordingTab';

export interface SettingsDialogProps {
  onClose: () => void;
}

type Tab = 'appearance' | 'hotkeys' | 'recording' | 'advanced';

const TABS: readonly { id: Tab; labelKey: TKey }[] = [
  { id: 'appearance', labelKey: 'settings.tab_appearance' },
  { id: 'hotkeys', labelKey: 'settings.tab_hotkeys' },
  { id: 'recording', labelKey: 'settings.tab_recording' },
  { id: 'advanced', labelKey: 'settings.tab_advanced' },
];

/** Language, look, hotkeys, recording behaviour and the MCP server, one change at a time. */
export function SettingsDialog({ onClose }: SettingsDialogProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('appearance');
  // Shared by the hotkeys and the recording tab.
  const [error, setError] = useState('');
  const [token, setToken] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    cmd
      .getMcpToken()
      .then((value) => {
        if (live && typeof value === 'string') setToken(value);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const title = t('settings.title');
  return (
    <DialogFrame label={title} width={420} onBackdrop={onClose} onEscape={onClose}>
      <DialogHead title={title} onClose={onClose} closeLabel={t('common.close')} />
      <DialogTabs
        tabs={TABS.map((tb) => ({ id: tb.id, label: t(tb.labelKey) }))}
        active={tab}
        onSelect={setTab}
        activeClass="border-[var(--accent)] text-[var(--accent-text)]"
        fill
      />
      <div role="tabpanel" className="overflow-y-auto px-5 py-4 max-h-[60vh]">
        {tab === 'appearance' ? <AppearanceTab /> : null}
        {tab === 'hotkeys' ? <HotkeysTab error={error} setError={setError} /> : null}
        {tab === 'recording' ? <RecordingTab error={error} setError={setError} /> : null}
        {tab === 'advanced' ? <AdvancedTab token={token} /> : null}
      </div>
    </DialogFrame>
  );
}
