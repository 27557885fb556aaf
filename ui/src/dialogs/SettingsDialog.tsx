import { useEffect, useState } from 'react';
import { useTranslation } from '../i18n';
import * as cmd from '../bridge/commands';
import { DialogFrame, DialogHead, DialogTabs } from './DialogFrame';
import { jaEn } from './fixedText';
import { AdvancedTab } from './settings/AdvancedTab';
import { AppearanceTab } from './settings/AppearanceTab';
import { HotkeysTab } from './settings/HotkeysTab';
import { RecordingTab } from './settings/RecordingTab';

export interface SettingsDialogProps {
  onClose: () => void;
}

type Tab = 'appearance' | 'hotkeys' | 'recording' | 'advanced';

const TABS: readonly { id: Tab; ja: string; en: string }[] = [
  { id: 'appearance', ja: '外観', en: 'Appearance' },
  { id: 'hotkeys', ja: 'ホットキー', en: 'Hotkeys' },
  { id: 'recording', ja: '記録・再生', en: 'Recording' },
  { id: 'advanced', ja: '高度な設定', en: 'Advanced' },
];

/** Language, look, hotkeys, recording behaviour and the MCP server, one change at a time. */
export function SettingsDialog({ onClose }: SettingsDialogProps) {
  const { t, lang } = useTranslation();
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

  const title = jaEn(lang, '設定', 'Settings');
  return (
    <DialogFrame label={title} width={420} onBackdrop={onClose} onEscape={onClose}>
      <DialogHead title={title} onClose={onClose} closeLabel={t('common.close')} />
      <DialogTabs
        tabs={TABS.map((tb) => ({ id: tb.id, label: jaEn(lang, tb.ja, tb.en) }))}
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
