import { useState } from 'react';
import { useTranslation, type TKey } from '../i18n';
import { useAppStore } from '../stores/appStore';
import { DialogFrame, DialogHead, DialogTabs } from './DialogFrame';
import { HelpIntroTab, HelpMcpTab, HelpRecTab, HelpSchedulerTab, HelpScrTab } from './help/HelpTabs';

export interface HelpDialogProps {
  onClose: () => void;
}

type HelpTab = 'intro' | 'rec' | 'scr' | 'scheduler' | 'mcp';

const TABS: readonly { id: HelpTab; label: TKey }[] = [
  { id: 'intro', label: 'help.tab.intro' },
  { id: 'rec', label: 'help.tab.rec' },
  { id: 'scr', label: 'help.tab.scr' },
  { id: 'scheduler', label: 'help.tab.scheduler' },
  { id: 'mcp', label: 'help.tab.mcp' },
];

const DEFAULT_PORT = 39000;

/** The guide: introduction, recording, scripts, scheduler and the MCP server. */
export function HelpDialog({ onClose }: HelpDialogProps) {
  const { t } = useTranslation();
  const settings = useAppStore((s) => s.settings);
  const [tab, setTab] = useState<HelpTab>('intro');
  const keys = { recordKey: settings.record_hotkey, playKey: settings.play_hotkey };

  return (
    <DialogFrame label={t('help.title')} width={620} maxHeight="80vh" onBackdrop={onClose} onEscape={onClose}>
      <DialogHead title={t('help.title')} onClose={onClose} closeLabel={t('common.close')} />
      <DialogTabs
        tabs={TABS.map((tb) => ({ id: tb.id, label: t(tb.label) }))}
        active={tab}
        onSelect={setTab}
        activeClass="border-blue-500 text-fg-1"
      />
      {/* A panel of its own per tab: each opens at its top. */}
      <div key={tab} role="tabpanel" className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
        {tab === 'intro' ? <HelpIntroTab {...keys} /> : null}
        {tab === 'rec' ? <HelpRecTab {...keys} /> : null}
        {tab === 'scr' ? <HelpScrTab playKey={keys.playKey} /> : null}
        {tab === 'scheduler' ? <HelpSchedulerTab /> : null}
        {tab === 'mcp' ? <HelpMcpTab port={settings.mcp_port ?? DEFAULT_PORT} /> : null}
      </div>
      <div className="flex shrink-0 items-center justify-between px-5 py-3 border-t border-line">
        <span className="text-[11px] text-fg-3">{t('help.footer')}</span>
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          {t('common.close')}
        </button>
      </div>
    </DialogFrame>
  );
}
