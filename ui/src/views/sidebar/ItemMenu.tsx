import { useRef, type ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { PencilIcon, TrashIcon } from '../../shared/icons';
import type { MenuState } from './listState';
import { useMenuPlace } from './menuPlace';

export interface ItemMenuProps {
  menu: MenuState;
  /** The "⋯" button the menu drops from. */
  anchor: HTMLElement | null;
  inFolder: boolean;
  /** Folders of this kind the item may move into (its own left out), in list order. */
  folders: string[];
  onChange: (menu: MenuState) => void;
  onClose: () => void;
  onRename: () => void;
  onDuplicate: () => void;
  onMoveTo: (folder: string | null) => void;
  onDelete: () => void;
}

function Entry({ children, onClick, danger }: { children: ReactNode; onClick: () => void; danger?: boolean }) {
  return (
    <button
      type="button"
      className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs hover:bg-hover ${danger ? 'text-danger' : 'text-fg-1'}`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const Divider = () => <div className="my-1 h-px bg-line" />;

/** The item's menu, fixed by its button. */
export function ItemMenu(props: ItemMenuProps) {
  const { menu, anchor, inFolder, folders, onChange, onClose } = props;
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const place = useMenuPlace(anchor, box, menu.page);

  const newFolder = menu.newFolder.trim();
  const create = () => {
    if (newFolder !== '') props.onMoveTo(newFolder);
  };

  return (
    <div
      ref={box}
      data-item-menu={menu.id}
      className="fixed z-40 w-48 rounded-md border border-line-strong bg-card p-1 shadow-lg"
      style={place}
      onClick={(e) => e.stopPropagation()}
    >
      {menu.page === 'main' ? (
        <>
          <Entry onClick={props.onRename}>
            <PencilIcon size={12} /> {t('common.rename')}
          </Entry>
          <Entry onClick={props.onDuplicate}>⎘ {t('common.duplicate')}</Entry>
          <Divider />
          <Entry onClick={() => onChange({ ...menu, page: 'folder' })}>📁 {t('sidebar.folder_assign')}</Entry>
          {inFolder && (
            <Entry danger onClick={() => props.onMoveTo(null)}>
              ✕ {t('sidebar.remove_from_folder')}
            </Entry>
          )}
          <Divider />
          <Entry danger onClick={props.onDelete}>
            <TrashIcon size={12} /> {t('common.delete')}
          </Entry>
        </>
      ) : (
        <>
          <Entry onClick={() => onChange({ ...menu, page: 'main' })}>← {t('sidebar.folder_back')}</Entry>
          <Divider />
          {folders.map((folder) => (
            <Entry key={folder} onClick={() => props.onMoveTo(folder)}>
              📁 <span className="truncate">{folder}</span>
            </Entry>
          ))}
          {folders.length > 0 && <Divider />}
          <div className="px-2 pb-1 pt-0.5 text-[11px] text-fg-2">+ {t('sidebar.folder_create')}</div>
          <div className="flex gap-1 px-1 pb-1">
            <input
              autoFocus
              className="ui-input min-w-0 flex-1"
              placeholder={t('sidebar.folder_placeholder')}
              value={menu.newFolder}
              onChange={(e) => onChange({ ...menu, newFolder: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === 'Enter') create();
                else if (e.key === 'Escape') onClose();
              }}
            />
            <button type="button" className="btn btn-primary" disabled={newFolder === ''} onClick={create}>
              {t('common.create')}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
