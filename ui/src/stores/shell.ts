import { version as PROGRAM_VERSION } from '../../package.json';
import { shellOp } from '../bridge/bridge';
import type { UpdateInfo } from '../bridge/types';

// The window shell's own operations that the views use, by their access-list names.

export const isMaximized = () => shellOp<boolean>('window:is-maximized');
export const minimizeWindow = () => shellOp<null>('window:minimize');
export const toggleMaximize = () => shellOp<null>('window:toggle-maximize');
export const closeWindow = () => shellOp<null>('window:close');

export { PROGRAM_VERSION };

const SEMVER = /^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$/;

function comparePrerelease(a: string | undefined, b: string | undefined): number {
  if (a === b) return 0;
  if (a === undefined) return 1; // a release is newer than its pre-releases
  if (b === undefined) return -1;
  const pa = a.split('.');
  const pb = b.split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i];
    const y = pb[i];
    if (x === undefined) return -1;
    if (y === undefined) return 1;
    const nx = /^\d+$/.test(x);
    const ny = /^\d+$/.test(y);
    if (nx && ny) {
      const d = Number(x) - Number(y);
      if (d !== 0) return Math.sign(d);
    } else if (nx !== ny) {
      return nx ? -1 : 1;
    } else if (x !== y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

/** Whether `offered` is a newer semantic version than `current` ("0.10.0" is newer than "0.9.9"). */
export function isNewerVersion(offered: string, current: string): boolean {
  const a = SEMVER.exec(offered.trim());
  const b = SEMVER.exec(current.trim());
  if (!a || !b) return false;
  for (let i = 1; i <= 3; i++) {
    const d = Number(a[i]) - Number(b[i]);
    if (d !== 0) return d > 0;
  }
  return comparePrerelease(a[4], b[4]) > 0;
}

/** The update on offer, or null when nothing newer than this program is offered. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const offer = await shellOp<UpdateInfo | null>('updater:check');
  if (!offer || typeof offer.version !== 'string') return null;
  return isNewerVersion(offer.version, PROGRAM_VERSION) ? offer : null;
}

/** Progress arrives as "updater://progress" events before the promise settles. */
export const downloadAndInstallUpdate = () => shellOp<null>('updater:download-and-install');
export const restartProgram = () => shellOp<never>('process:restart');
