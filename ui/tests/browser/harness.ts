import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject } from 'vitest';
import { CHROMIUM, GENERATED_DIR, HAS_CHROMIUM, UI_DIR } from './paths';

export interface OpenOptions {
  /** The window label the mock bridge reports; "main" unless given. */
  label?: string;
  /** Local storage as the page finds it at its first load. */
  storage?: Record<string, string>;
  /** Initial command answers of the mock bridge, by command name. */
  answers?: Record<string, unknown>;
  viewport?: { width: number; height: number };
  /** Console errors the test expects; otherwise any fails the test. */
  allowConsoleErrors?: boolean;
}

export interface OpenedPage {
  page: Page;
  /** Console errors, page errors, refused loads and requests to anywhere but the page's origin. */
  problems: string[];
  /** Runs a function of the mock bridge's controls (window.__velistraMock) in the page. */
  mock<T>(fn: (mock: MockControls, arg: unknown) => T, arg?: unknown): Promise<T>;
  /** Saves a screenshot under the test output folder and returns its path. */
  screenshot(name: string): Promise<string>;
}

/** The controls of tests/mock-bridge.js as seen from inside the page. */
export interface MockControls {
  calls: { cmd: string; args: Record<string, unknown> }[];
  ops: { name: string; args: Record<string, unknown> }[];
  subscriptions: string[];
  answer(cmd: string, value: unknown): MockControls;
  fail(cmd: string, text: string): MockControls;
  answerOp(name: string, value: unknown): MockControls;
  failOp(name: string, text: string): MockControls;
  emit(event: string, payload?: unknown): void;
  isReady(): boolean;
  listenerCount(event: string): number;
  commandNames(): string[];
  clearCalls(): void;
}

/** Local storage after the first start: help, introduction and platform check are done. */
export const FIRST_RUN_SEEN: Record<string, string> = {
  velistra_help_seen: '1',
  velistra_onboarding_v1: '1',
  velistra_platform_setup_v1: '1',
};

export const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * A group of browser tests on the built page. `open` loads the page in a fresh context with the
 * mock bridge; after each test, the page must have logged no error, broken no rule of its
 * security policy and asked nothing of another origin. Skipped, with a note, without chromium.
 */
export function browserSuite(name: string, body: (open: (options?: OpenOptions) => Promise<OpenedPage>) => void) {
  describe.skipIf(!HAS_CHROMIUM)(name, () => {
    let browser: Browser;
    let contexts: BrowserContext[] = [];
    let opened: { result: OpenedPage; allow: boolean }[] = [];
    const baseUrl = inject('baseUrl');
    const shots = join(inject('outDir'), 'screenshots');

    beforeAll(async () => {
      browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
    });
    afterAll(async () => {
      await browser?.close();
    });
    afterEach(async () => {
      for (const { result, allow } of opened) {
        const violations = await result.page.evaluate(() => window.__cspViolations ?? []).catch(() => []);
        const problems = [...result.problems, ...violations.map((v) => `policy: ${v}`)];
        expect(allow ? problems.filter((p) => !p.startsWith('console:')) : problems).toEqual([]);
      }
      await Promise.all(contexts.map((c) => c.close()));
      contexts = [];
      opened = [];
    });

    const open = async (options: OpenOptions = {}): Promise<OpenedPage> => {
      const context = await browser.newContext({ viewport: options.viewport ?? { width: 900, height: 600 } });
      contexts.push(context);
      const page = await context.newPage();
      const problems: string[] = [];
      page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
      page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
      page.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
      page.on('request', (r) => {
        if (!r.url().startsWith(`${baseUrl}/`) && !r.url().startsWith('data:')) problems.push(`outside: ${r.url()}`);
      });
      await page.addInitScript(
        ({ label, storage, answers }) => {
          window.__velistraMockConfig = { label, answers };
          // Seeded once, so that a reload finds what the page itself stored.
          if (!sessionStorage.getItem('__seeded')) {
            sessionStorage.setItem('__seeded', '1');
            for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
          }
          window.__cspViolations = [];
          document.addEventListener('securitypolicyviolation', (e) =>
            window.__cspViolations!.push(`${e.violatedDirective} ${e.blockedURI}`),
          );
        },
        { label: options.label ?? 'main', storage: options.storage ?? {}, answers: options.answers ?? {} },
      );
      await page.addInitScript({ path: join(GENERATED_DIR, 'commandNames.js') });
      await page.addInitScript({ path: join(UI_DIR, 'tests/mock-bridge.js') });
      await page.goto(`${baseUrl}/`);
      await page.waitForSelector('#root > *');
      const result: OpenedPage = {
        page,
        problems,
        // Evaluated as an expression through the browser's protocol, which the page's policy allows.
        mock: (fn, arg) => page.evaluate(`(${fn.toString()})(window.__velistraMock, ${JSON.stringify(arg ?? null)})`),
        screenshot: async (shot) => {
          mkdirSync(shots, { recursive: true });
          const path = join(shots, `${shot}.png`);
          await page.screenshot({ path });
          return path;
        },
      };
      opened.push({ result, allow: options.allowConsoleErrors === true });
      return result;
    };

    body(open);
  });
}

declare global {
  interface Window {
    __velistraMockConfig?: { label: string; answers: Record<string, unknown> };
    __velistraMock?: MockControls;
    __cspViolations?: string[];
  }
}
