import { useState } from 'react';
import { useTranslation } from '../../i18n';
import { PencilIcon, TrashIcon } from '../../shared/icons';
import { CodeBlock } from './CodeBlock';
import {
  MCP_CLIENT_CONFIG_PATH,
  MCP_HELP_GROUPS,
  MCP_HELP_TOOLS,
  SCR_HELP_EXAMPLES,
  curlCreateScriptExample,
  curlToolsListExample,
  mcpClientConfigSnippet,
  mcpEndpoint,
} from './helpData';
import { HelpBox, HelpBoxRow, HelpSection, NumberedStep, Paragraph, withKeyCap } from './HelpPieces';
import { KeyCap } from './KeyCap';

export interface HotkeyProps {
  recordKey: string;
  playKey: string;
}

function Badge({ text, colour }: { text: string; colour: 'blue' | 'purple' }) {
  const look =
    colour === 'blue' ? 'bg-[rgba(59,130,246,0.18)] text-blue-400' : 'bg-[rgba(168,85,247,0.18)] text-purple-400';
  return <span className={`shrink-0 rounded px-1.5 text-[10px] font-bold ${look}`}>{text}</span>;
}

function Card({
  badge,
  title,
  body,
}: {
  badge?: { text: string; colour: 'blue' | 'purple' };
  title: string;
  body: string;
}) {
  return (
    <div className="flex-1 rounded-lg p-3 bg-app border border-line-strong">
      <div className="mb-1 flex items-center gap-2 text-xs font-semibold text-fg-1">
        {badge ? <Badge {...badge} /> : null}
        {title}
      </div>
      <Paragraph>{body}</Paragraph>
    </div>
  );
}

function Note({ text }: { text: string }) {
  return <p className="mt-1.5 text-[11px] text-fg-3">{text}</p>;
}

export function HelpIntroTab({ recordKey, playKey }: HotkeyProps) {
  const { t } = useTranslation();
  return (
    <>
      <HelpSection title={t('help.intro.overview_title')}>
        <Paragraph>{t('help.intro.overview_body')}</Paragraph>
      </HelpSection>
      <HelpSection title={t('help.intro.hotkey_title')}>
        <HelpBox>
          <HelpBoxRow label={t('help.intro.rec_label')}>
            <KeyCap name={recordKey} />
          </HelpBoxRow>
          <HelpBoxRow label={t('help.intro.play_label')}>
            <KeyCap name={playKey} />
          </HelpBoxRow>
        </HelpBox>
        <Note text={t('help.intro.hotkey_hint')} />
      </HelpSection>
      <HelpSection title={t('help.intro.diff_title')}>
        <div className="flex gap-2">
          <Card
            badge={{ text: 'REC', colour: 'blue' }}
            title={t('help.intro.rec_name')}
            body={t('help.intro.rec_desc')}
          />
          <Card
            badge={{ text: 'SCR', colour: 'purple' }}
            title={t('help.intro.scr_name')}
            body={t('help.intro.scr_desc')}
          />
        </div>
      </HelpSection>
    </>
  );
}

export function HelpRecTab({ recordKey, playKey }: HotkeyProps) {
  const { t } = useTranslation();
  const manage = [
    [<PencilIcon size={12} />, t('help.rec.manage_rename')],
    [<TrashIcon size={12} />, t('help.rec.manage_delete')],
    ['⎘', t('help.rec.manage_duplicate')],
    ['⠿', t('help.rec.manage_sort')],
    ['→', t('help.rec.manage_convert')],
  ] as const;
  return (
    <>
      <HelpSection title={t('help.rec.record_title')}>
        <NumberedStep n={1}>{withKeyCap(t('help.rec.record_step1'), recordKey)}</NumberedStep>
        <NumberedStep n={2}>{t('help.rec.record_step2')}</NumberedStep>
        <NumberedStep n={3}>{withKeyCap(t('help.rec.record_step3'), recordKey)}</NumberedStep>
      </HelpSection>
      <HelpSection title={t('help.rec.play_title')}>
        <NumberedStep n={1}>{t('help.rec.play_step1')}</NumberedStep>
        <NumberedStep n={2}>{withKeyCap(t('help.rec.play_step2'), playKey)}</NumberedStep>
        <NumberedStep n={3}>{withKeyCap(t('help.rec.play_step3'), playKey)}</NumberedStep>
      </HelpSection>
      <HelpSection title={t('help.rec.options_title')}>
        <HelpBox>
          <HelpBoxRow label={t('help.rec.speed_label')}>{t('help.rec.speed_range')}</HelpBoxRow>
          <HelpBoxRow label={t('help.rec.loop_label')}>{t('help.rec.loop_range')}</HelpBoxRow>
        </HelpBox>
      </HelpSection>
      <HelpSection title={t('help.rec.manage_title')}>
        <ul className="m-0 list-none p-0">
          {manage.map(([symbol, text]) => (
            <li key={text} className="mb-1.5 flex items-center gap-2 text-xs text-fg-2">
              <span className="flex w-5 shrink-0 justify-center">{symbol}</span>
              {text}
            </li>
          ))}
        </ul>
      </HelpSection>
    </>
  );
}

export function HelpScrTab({ playKey }: Pick<HotkeyProps, 'playKey'>) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<string | null>(null);
  return (
    <>
      <HelpSection title={t('help.scr.write_title')}>
        <Paragraph>{t('help.scr.write_body')}</Paragraph>
      </HelpSection>
      <HelpSection title={t('help.scr.coord_title')}>
        <Paragraph>{t('help.scr.coord_body')}</Paragraph>
      </HelpSection>
      <HelpSection title={t('ref.title')}>
        <div className="flex flex-col gap-1.5">
          {SCR_HELP_EXAMPLES.map((cat) => {
            const isOpen = open === cat.categoryKey;
            return (
              <div key={cat.categoryKey} className="overflow-hidden rounded-lg border border-line-strong">
                <button
                  type="button"
                  aria-expanded={isOpen}
                  className="flex w-full items-center justify-between px-3 py-2 text-xs font-semibold bg-app text-fg-1 border-0 cursor-pointer"
                  onClick={() => setOpen(isOpen ? null : cat.categoryKey)}
                >
                  {t(cat.categoryKey)}
                  <span className="text-fg-3">{isOpen ? '▲' : '▼'}</span>
                </button>
                {isOpen ? (
                  <div className="divide-y divide-line">
                    {cat.commands.map((c) => (
                      <div key={c.descKey} className="flex gap-3 px-3 py-1.5 text-xs">
                        <pre className="m-0 w-56 shrink-0 whitespace-pre font-mono text-[11px] text-blue-400 select-text">
                          {c.cmd}
                        </pre>
                        <span className="text-fg-2">{t(c.descKey)}</span>
                      </div>
                    ))}
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
      </HelpSection>
      <HelpSection title={t('help.scr.run_title')}>
        <Paragraph>{withKeyCap(t('help.scr.run_body'), playKey)}</Paragraph>
      </HelpSection>
    </>
  );
}

export function HelpSchedulerTab() {
  const { t } = useTranslation();
  return (
    <>
      <HelpSection title={t('help.scheduler.title')}>
        <Paragraph>{t('help.scheduler.body')}</Paragraph>
      </HelpSection>
      <HelpSection title={t('help.scheduler.steps_title')}>
        <NumberedStep n={1}>{t('help.scheduler.step1')}</NumberedStep>
        <NumberedStep n={2}>{t('help.scheduler.step2')}</NumberedStep>
        <NumberedStep n={3}>{t('help.scheduler.step3')}</NumberedStep>
      </HelpSection>
      <HelpSection title={t('help.scheduler.types_title')}>
        <div className="flex gap-2">
          <Card title={t('help.scheduler.once_label')} body={t('help.scheduler.once_detail')} />
          <Card title={t('help.scheduler.interval_label')} body={t('help.scheduler.interval_detail')} />
        </div>
      </HelpSection>
      <HelpSection title={t('help.scheduler.notes_title')}>
        <Paragraph>· {t('help.scheduler.note1')}</Paragraph>
        <Paragraph>· {t('help.scheduler.note2')}</Paragraph>
      </HelpSection>
    </>
  );
}

function Caption({ text }: { text: string }) {
  return <div className="mb-1 mt-2 font-mono text-[11px] text-fg-3">{text}</div>;
}

export function HelpMcpTab({ port }: { port: number }) {
  const { t } = useTranslation();
  return (
    <>
      <HelpSection title={t('help.mcp.what_title')}>
        <Paragraph>{t('help.mcp.what_body')}</Paragraph>
      </HelpSection>
      <HelpSection title={t('help.mcp.endpoint')}>
        <CodeBlock text={mcpEndpoint(port)} />
        <Note text={t('help.mcp.port_note')} />
        <Note text={t('help.mcp.token_note')} />
      </HelpSection>
      <HelpSection title={t('help.mcp.connect_title')}>
        <Paragraph>{t('help.mcp.connect_body')}</Paragraph>
        <Caption text={t('help.mcp.config_path')} />
        <CodeBlock text={MCP_CLIENT_CONFIG_PATH} />
        <div className="mt-2">
          <CodeBlock text={mcpClientConfigSnippet(port)} />
        </div>
      </HelpSection>
      <HelpSection title={t('help.mcp.tools_title', { n: MCP_HELP_TOOLS.length })}>
        {MCP_HELP_GROUPS.map((g) => (
          <div key={g.key} className="mb-2" data-tool-group={g.key}>
            <div className="mb-1 text-[11px] font-semibold text-fg-2">{t(g.labelKey)}</div>
            <div className="divide-y divide-line rounded-lg border border-line-strong bg-app">
              {MCP_HELP_TOOLS.filter((tool) => tool.group === g.key).map((tool) => (
                <div key={tool.name} className="flex items-center px-3 py-1.5 text-xs">
                  <span className="shrink-0 font-mono text-[11px] w-40 text-purple-400">{tool.name}</span>
                  <span className="text-fg-2">{t(tool.descKey)}</span>
                </div>
              ))}
            </div>
          </div>
        ))}
        <Note text={t('help.mcp.tools_count', { n: MCP_HELP_TOOLS.length })} />
      </HelpSection>
      <HelpSection title={t('help.mcp.example_title')}>
        <Caption text="tools/list" />
        <CodeBlock text={curlToolsListExample(port)} />
        <Caption text="create_script" />
        <CodeBlock text={curlCreateScriptExample(port)} />
        <Note text={t('help.mcp.token_note')} />
      </HelpSection>
    </>
  );
}
