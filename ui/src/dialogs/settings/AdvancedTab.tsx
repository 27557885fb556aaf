import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../i18n';
import { useAppStore } from '../../stores/appStore';
import { errorText } from '../../bridge/bridge';
import { mcpAddress, parsePortText } from './hotkeyNames';

const COPIED_MS = 2000;
const MASK = '•'.repeat(16);

export interface AdvancedTabProps {
  /** The access token, or null while it is unknown (the token rows are then left out). */
  token: string | null;
}

/** The MCP server's port, its access token and the address to copy into a client. */
export function AdvancedTab({ token }: AdvancedTabProps) {
  const { t } = useTranslation();
  const storedPort = useAppStore((s) => s.settings.mcp_port) ?? 39000;
  const setMcpPort = useAppStore((s) => s.setMcpPort);
  const [port, setPort] = useState(storedPort);
  const [portText, setPortText] = useState(String(storedPort));
  const [portError, setPortError] = useState('');
  const [shown, setShown] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<number | undefined>(undefined);
  // The port last sent or stored: Enter commits and the blur that may follow commits the same
  // text again, before the first answer has come.
  const committed = useRef(storedPort);

  useEffect(() => {
    setPort(storedPort);
    setPortText(String(storedPort));
    committed.current = storedPort;
  }, [storedPort]);
  useEffect(() => () => window.clearTimeout(copiedTimer.current), []);

  const commitPort = () => {
    const next = parsePortText(portText);
    if (next === null) {
      setPortError(t('hotkey.mcp_port_error'));
      return;
    }
    setPortError('');
    if (next === committed.current) return;
    committed.current = next;
    setMcpPort(next).then(
      () => setPort(next),
      (failure: unknown) => {
        committed.current = port;
        setPortError(errorText(failure));
      },
    );
  };

  const copyAddress = () => {
    if (token === null) return;
    // The note appears only once the clipboard holds the address.
    navigator.clipboard
      .writeText(mcpAddress(port, token))
      .then(() => {
        setCopied(true);
        window.clearTimeout(copiedTimer.current);
        copiedTimer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
      })
      .catch(() => {});
  };

  return (
    <div>
      <p className="mb-3 text-xs font-semibold text-fg-2">MCP Server</p>
      <div className="flex items-center justify-between gap-3">
        <label htmlFor="mcp-port" className="text-xs text-fg-1">
          {t('hotkey.mcp_port')}
        </label>
        <input
          id="mcp-port"
          type="number"
          className="ui-input w-28 text-center"
          min={1024}
          max={65535}
          value={portText}
          onChange={(e) => setPortText(e.target.value)}
          onBlur={commitPort}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commitPort();
          }}
        />
      </div>
      {portError ? (
        <p role="alert" className="mt-1 text-xs text-danger">
          {portError}
        </p>
      ) : null}
      <p className="mt-1 text-xs text-fg-3">{t('hotkey.mcp_port_restart')}</p>

      {token !== null ? (
        <div className="mt-4" data-testid="mcp-token">
          <div className="mb-1 flex items-center justify-between gap-2">
            <span className="text-xs text-fg-1">{t('hotkey.mcp_token')}</span>
            <span className="flex gap-1">
              <button
                type="button"
                className="btn btn-ghost px-2 py-px text-[11px]"
                aria-pressed={shown}
                onClick={() => setShown((v) => !v)}
              >
                {shown ? t('hotkey.mcp_token_hide') : t('hotkey.mcp_token_show')}
              </button>
              <button type="button" className="btn btn-primary px-2 py-px text-[11px]" onClick={copyAddress}>
                {copied ? t('hotkey.mcp_url_copied') : t('hotkey.mcp_url_copy')}
              </button>
            </span>
          </div>
          <div
            className={`break-all rounded-md bg-app px-2 py-1.5 font-mono text-xs text-fg-2 ${shown ? 'select-all' : 'select-none'}`}
            data-token-shown={shown}
          >
            {shown ? token : MASK}
          </div>
          <p className="mt-1 text-xs text-fg-3">{t('hotkey.mcp_token_hint', { token: shown ? token : '<token>' })}</p>
        </div>
      ) : null}
    </div>
  );
}
