import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, sep } from 'node:path';
import type { TestProject } from 'vitest/node';
import { CHROMIUM, CSP, HAS_CHROMIUM, OUT_DIR, UI_DIR } from './paths';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

/** Serves the built files the way the window shell does: its own origin, under its policy. */
function serve(root: string): Promise<Server> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    let found = file.startsWith(root + sep);
    try {
      found &&= statSync(file).isFile();
    } catch {
      found = false;
    }
    if (!found) {
      res.writeHead(404, { 'Content-Security-Policy': CSP }).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export default async function setup(project: TestProject) {
  project.provide('outDir', OUT_DIR);
  if (!HAS_CHROMIUM) {
    console.warn(`${CHROMIUM} not found (Debian package chromium): the browser tests are skipped`);
    project.provide('baseUrl', '');
    project.provide('pagesDir', '');
    return;
  }
  // Under ctest, the pages the native build made and the program embeds; else built here.
  let dist = process.env.VELISTRA_UI_TEST_PAGES ?? '';
  if (!dist) {
    dist = join(OUT_DIR, 'dist');
    // The same build as `npm run build`, in a process of its own: the test runner's NODE_ENV
    // would otherwise give the development bundle.
    execFileSync(
      process.execPath,
      [join(UI_DIR, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn', '--outDir', dist, '--emptyOutDir'],
      { cwd: UI_DIR, env: { ...process.env, NODE_ENV: 'production' }, stdio: 'inherit' },
    );
  } else if (!existsSync(join(dist, 'index.html'))) {
    throw new Error(`VELISTRA_UI_TEST_PAGES: ${dist} holds no built page (build the program first)`);
  }
  project.provide('pagesDir', dist);
  const server = await serve(dist);
  project.provide('baseUrl', `http://127.0.0.1:${(server.address() as AddressInfo).port}`);
  return () => new Promise<void>((resolve) => server.close(() => resolve()));
}

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
    outDir: string;
    /** The built files the page is served from. */
    pagesDir: string;
  }
}
