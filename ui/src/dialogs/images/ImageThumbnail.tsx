import { useEffect, useState } from 'react';
import * as cmd from '../../bridge/commands';

export interface ImageThumbnailProps {
  name: string;
}

/** A template's picture, 64 × 40, scaled to fit; "…" while it loads or when it cannot be read. */
export function ImageThumbnail({ name }: ImageThumbnailProps) {
  const [data, setData] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setData(null);
    cmd.getImageBase64(name).then(
      (text) => {
        if (live && typeof text === 'string') setData(text);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [name]);

  const box = { width: 64, height: 40 } as const;
  if (data === null) {
    return (
      <div
        className="flex shrink-0 items-center justify-center rounded text-xs"
        style={{ ...box, background: '#3a3f4a', color: 'var(--text-3)' }}
      >
        …
      </div>
    );
  }
  return (
    <img
      src={`data:image/png;base64,${data}`}
      alt={name}
      className="shrink-0 rounded"
      style={{ ...box, objectFit: 'contain', background: '#0a0a0a', border: '1px solid var(--border)' }}
    />
  );
}
