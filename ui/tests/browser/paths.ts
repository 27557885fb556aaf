import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generatedDir } from '../../generatedDir';

export const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
/** The generated UI modules; the mock bridge's command list is there. */
export const GENERATED_DIR = generatedDir();
export const CHROMIUM = process.env.VELISTRA_CHROMIUM ?? '/usr/bin/chromium';
export const HAS_CHROMIUM = existsSync(CHROMIUM);
/** Where the test build, the screenshots and the traces go. */
export const OUT_DIR = resolve(process.env.VELISTRA_UI_TEST_OUT ?? resolve(UI_DIR, 'test-results'));

/** The policy the window shell serves the page under. */
export const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "object-src 'none'; base-uri 'none'";
