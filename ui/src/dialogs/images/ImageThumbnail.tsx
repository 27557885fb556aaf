import { useEffect, useState } from 'react';
import * as cmd from '../../shared/directCommands';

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

  if (data === null) {
    return (
      <div className="flex h-10 w-16 shrink-0 items-center justify-center rounded bg-[#3a3f4a] text-xs text-fg-3">
        …
      </div>
    );
  }
  return (
    <img
      src={`data:image/png;base64,${data}`}
      alt={name}
      className="h-10 w-16 shrink-0 rounded border border-line bg-[#0a0a0a] object-contain"
    />
  );
}
