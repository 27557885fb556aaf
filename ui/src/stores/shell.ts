import { shellOp } from './bridge';
import type { UpdateInfo } from './types';

// The window shell's own operations that the views use, by their access-list names.

export const isMaximized = () => shellOp<boolean>('window:is-maximized');
export const minimizeWindow = () => shellOp<null>('window:minimize');
export const toggleMaximize = () => shellOp<null>('window:toggle-maximize');
export const closeWindow = () => shellOp<null>('window:close');

/** null when nothing newer is offered. */
export const checkForUpdate = () => shellOp<UpdateInfo | null>('updater:check');
/** Progress arrives as "updater://progress" events before the promise settles. */
export const downloadAndInstallUpdate = () => shellOp<null>('updater:download-and-install');
export const restartProgram = () => shellOp<never>('process:restart');
