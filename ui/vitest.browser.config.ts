import { defineConfig } from 'vitest/config';
import { generatedDir } from './generatedDir';

// The browser tests: the built page in Debian's chromium, driven through playwright-core.
export default defineConfig({
  resolve: { alias: { '@generated': generatedDir() } },
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    globalSetup: ['tests/browser/global-setup.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    pool: 'forks',
    poolOptions: { forks: { maxForks: 2, minForks: 1 } },
  },
});
