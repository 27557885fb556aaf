import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { listenAll, on, ready } from '../bridge/bridge';
import * as cmd from '../shared/directCommands';
import type { RunKind } from '../stores/appStore';
import { hasSyncChannel, onSync, postSync } from '../stores/windowSync';

export const MINI_POLL_MS = 500;

interface MiniState {
  recording: boolean;
  macroRunning: boolean;
  scriptRunning: boolean;
  macroPaused: boolean;
  scriptPaused: boolean;
}

const IDLE: MiniState = {
  recording: false,
  macroRunning: false,
  scriptRunning: false,
  macroPaused: false,
  scriptPaused: false,
};

const pausedKey = (kind: RunKind) => (kind === 'macro' ? 'macroPaused' : 'scriptPaused');

/** The mini player window's whole page: what runs, with pause, stop and close. */
export function MiniPlayerView() {
  const { t } = useTranslation();
  const [s, setS] = useState<MiniState>(IDLE);
  // The stop asked to throw the recording away and waits for the answer. The question is asked in
  // the view itself: the web view's own box would not fit into the 56-pixel window.
  const [askDiscard, setAskDiscard] = useState(false);
  const asking = askDiscard && s.recording;
  // The latest state for handlers that run outside a render.
  const latest = useRef(s);
  latest.current = s;
  const update = (change: (prev: MiniState) => Partial<MiniState>) => setS((prev) => ({ ...prev, ...change(prev) }));

  // A recording that ended meanwhile leaves nothing to ask about.
  useEffect(() => {
    if (!s.recording) setAskDiscard(false);
  }, [s.recording]);

  useEffect(() => {
    let live = true;
    let asked = 0;
    let applied = 0;
    const poll = () => {
      const seq = ++asked;
      Promise.all([cmd.isRecording(), cmd.isPlaying(), cmd.isScriptRunning()])
        .then(([recording, macroRunning, scriptRunning]) => {
          // An answer older than one already shown is dropped.
          if (!live || seq < applied) return;
          applied = seq;
          update((prev) => ({
            recording: recording === true,
            macroRunning: macroRunning === true,
            scriptRunning: scriptRunning === true,
            macroPaused: macroRunning === true && prev.macroPaused,
            scriptPaused: scriptRunning === true && prev.scriptPaused,
          }));
        })
        .catch(() => {});
    };
    poll();
    const timer = window.setInterval(poll, MINI_POLL_MS);

    // With the channel, the main window reports the pause it made on the pause key; without it
    // this view follows the key's event by itself.
    const synced = hasSyncChannel();
    const unsync = onSync((m) => {
      if (m.type === 'paused') update(() => ({ [pausedKey(m.kind)]: m.paused }));
    });
    const unlisten = listenAll(
      [
        on('playback_stopped', () => update(() => ({ macroRunning: false, macroPaused: false }))),
        on('script_stopped', () => update(() => ({ scriptRunning: false, scriptPaused: false }))),
        ...(synced
          ? []
          : [
              on('pause_toggle_requested', () => {
                const now = latest.current;
                if (now.macroRunning) update((prev) => ({ macroPaused: !prev.macroPaused }));
                else if (now.scriptRunning) update((prev) => ({ scriptPaused: !prev.scriptPaused }));
              }),
            ]),
      ],
      ready,
    );
    return () => {
      live = false;
      window.clearInterval(timer);
      unsync();
      unlisten();
    };
  }, []);

  const active = s.macroRunning || s.scriptRunning || s.recording;
  const paused = s.macroPaused || s.scriptPaused;
  const status = s.recording
    ? t('mini.recording')
    : s.macroRunning
      ? t(s.macroPaused ? 'mini.paused' : 'mini.playing')
      : s.scriptRunning
        ? t(s.scriptPaused ? 'mini.paused' : 'mini.running')
        : t('mini.idle');
  const look = s.recording
    ? { dot: '#ef4444', text: '#f87171', pulse: true }
    : paused
      ? { dot: '#facc15', text: '#facc15', pulse: false }
      : active
        ? { dot: '#4ade80', text: '#4ade80', pulse: true }
        : { dot: '#475569', text: '#94a3b8', pulse: false };

  const setPaused = (kind: RunKind, value: boolean) => {
    update(() => ({ [pausedKey(kind)]: value }));
    postSync({ type: 'paused', kind, paused: value });
  };

  const togglePause = () => {
    const now = latest.current;
    if (now.macroRunning) {
      const resume = now.macroPaused;
      (resume ? cmd.resumePlayback() : cmd.pausePlayback()).then(
        () => setPaused('macro', !resume),
        () => {},
      );
    } else if (now.scriptRunning) {
      const resume = now.scriptPaused;
      (resume ? cmd.resumeScript() : cmd.pauseScript()).then(
        () => setPaused('script', !resume),
        () => {},
      );
    }
  };

  const stop = () => {
    const now = latest.current;
    // The native side knows the stop, so the run is logged as stopped.
    if (now.macroRunning) cmd.stopPlayback().catch(() => {});
    else if (now.scriptRunning) cmd.stopScript().catch(() => {});
    else if (now.recording) setAskDiscard(true);
  };

  const discard = () => {
    setAskDiscard(false);
    cmd.cancelRecording().catch(() => {});
  };

  // Any press outside a button moves the window; the element under the pointer does not see it.
  const startDrag = (e: MouseEvent) => {
    if (e.target instanceof Element && e.target.closest('button')) return;
    e.preventDefault();
    e.stopPropagation();
    cmd.startMiniPlayerDrag().catch(() => {});
  };

  return (
    <div
      className="flex h-screen w-screen cursor-default select-none items-center justify-between overflow-hidden border border-slate-700 bg-slate-800 px-3 py-0"
      data-view="mini-player"
      onMouseDownCapture={startDrag}
    >
      <div className="flex min-w-0 flex-1 items-center" data-drag-region>
        <span
          className={`h-2 w-2 shrink-0 rounded-full${look.pulse ? ' animate-pulse' : ''}`}
          style={{ background: look.dot }}
          data-status-dot
        />
        <span className="ml-2 truncate text-xs font-medium" style={{ color: look.text }} data-status>
          {asking ? t('mini.discard_recording') : `velistra — ${status}`}
        </span>
      </div>
      {asking ? (
        <div className="flex shrink-0 items-center gap-1">
          <button
            type="button"
            className="h-6 rounded bg-[#b91c1c] px-2 text-xs text-white hover:bg-[#dc2626]"
            onClick={discard}
          >
            {t('common.discard')}
          </button>
          <button
            type="button"
            className="h-6 rounded px-2 text-xs text-[#cbd5e1] hover:bg-[#475569]"
            onClick={() => setAskDiscard(false)}
          >
            {t('common.cancel')}
          </button>
        </div>
      ) : (
        <div className="flex shrink-0 items-center gap-1">
          {(s.macroRunning || s.scriptRunning) && (
            <MiniButton title={t(paused ? 'mini.resume' : 'mini.pause')} onClick={togglePause}>
              {paused ? '▶' : '⏸'}
            </MiniButton>
          )}
          {active && (
            <MiniButton title={t('mini.stop')} onClick={stop}>
              ⏹
            </MiniButton>
          )}
          <MiniButton title={t('mini.close')} close onClick={() => void cmd.closeMiniPlayer().catch(() => {})}>
            ✕
          </MiniButton>
        </div>
      )}
    </div>
  );
}

function MiniButton({
  title,
  close = false,
  onClick,
  children,
}: {
  title: string;
  close?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className={`flex h-6 w-6 items-center justify-center rounded text-xs ${
        close ? 'text-[#94a3b8] hover:bg-[#b91c1c] hover:text-white' : 'text-[#cbd5e1] hover:bg-[#475569]'
      }`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
