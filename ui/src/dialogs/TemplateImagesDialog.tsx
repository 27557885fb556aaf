import { useCallback, useEffect, useMemo, useState } from 'react';
import { useAppStore } from '../stores/appStore';
import { useTranslation } from '../i18n';
import { latestOnly } from '../stores/answers';
import * as cmd from '../shared/directCommands';
import type { ImageEntry } from '../bridge/types';
import { TrashIcon } from '../shared/icons';
import { DialogFrame, DialogHead } from './DialogFrame';
import { ImageThumbnail } from './images/ImageThumbnail';
import { RegionCapture } from './images/RegionCapture';

export interface TemplateImagesDialogProps {
  onClose: () => void;
}

/** The template images with their thumbnails, delete, and the region capture that makes new ones. */
export function TemplateImagesDialog({ onClose }: TemplateImagesDialogProps) {
  const { t } = useTranslation();
  const [images, setImages] = useState<ImageEntry[]>([]);
  const [capturing, setCapturing] = useState(false);

  // Only the newest listing counts (an older answer may come last); a failed one leaves the list.
  const list = useMemo(() => latestOnly(cmd.listImages), []);
  const reload = useCallback(
    () =>
      list().then(
        (answer) => {
          if (answer.current && Array.isArray(answer.value)) setImages(answer.value);
        },
        () => {},
      ),
    [list],
  );
  // Images saved or deleted elsewhere (a script's capture, the other window) show as they change.
  const imagesVersion = useAppStore((s) => s.imagesVersion);
  useEffect(() => {
    void reload();
  }, [reload, imagesVersion]);

  const remove = (name: string) => {
    cmd.deleteImage(name).then(reload, () => {});
  };

  if (capturing) {
    return (
      <RegionCapture
        existingNames={images.map((i) => i.name)}
        onClose={() => setCapturing(false)}
        onSaved={() => {
          setCapturing(false);
          void reload();
        }}
      />
    );
  }

  const title = t('images.title');
  return (
    <DialogFrame label={title} width={480} maxHeight="70vh" onBackdrop={onClose} onEscape={onClose}>
      <DialogHead title={title} onClose={onClose} closeLabel={t('common.close')} />
      <div className="shrink-0 px-4 pt-3">
        <button
          type="button"
          className="btn w-full justify-center text-white bg-blue-600"
          onClick={() => setCapturing(true)}
        >
          📷 {t('images.capture_btn')}
        </button>
        <p className="mt-1.5 text-[11px] text-fg-3">{t('images.capture_hint')}</p>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-1.5 overflow-y-auto px-4 py-3">
        {images.length === 0 ? (
          <p className="py-6 text-center text-xs text-fg-3">{t('images.empty')}</p>
        ) : (
          images.map((img) => (
            <div
              key={img.name}
              data-image-name={img.name}
              className="flex items-center gap-3 rounded-lg px-2 py-1.5 bg-app border border-line"
            >
              <ImageThumbnail name={img.name} />
              <div className="min-w-0 flex-1">
                <div className="truncate font-mono text-xs text-fg-1">{img.name}</div>
                <div className="truncate text-[11px] text-fg-3">{img.filename}</div>
              </div>
              <button
                type="button"
                className="icon-btn shrink-0"
                title={t('common.delete')}
                aria-label={t('common.delete')}
                onClick={() => remove(img.name)}
              >
                <TrashIcon />
              </button>
            </div>
          ))
        )}
      </div>
      <div className="flex shrink-0 items-center justify-between px-4 py-3 border-t border-line">
        <span className="text-[11px] text-fg-3">{t('images.footer', { n: images.length })}</span>
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          {t('common.close')}
        </button>
      </div>
    </DialogFrame>
  );
}
