import { PREF_KEYS, readPref, writePref } from '../theme/prefs';

/** The first-run flags of the onboarding and the platform-setup check, in local storage. */
export function isOnboardingDone(): boolean {
  return readPref(PREF_KEYS.onboarding) !== null;
}

export function markOnboardingDone(): void {
  writePref(PREF_KEYS.onboarding, '1');
}

export function isPlatformSetupPending(): boolean {
  return readPref(PREF_KEYS.platformSetup) === null;
}

export function markPlatformSetupDone(): void {
  writePref(PREF_KEYS.platformSetup, '1');
}
