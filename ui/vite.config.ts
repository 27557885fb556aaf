/// <reference types="vitest/config" />
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';
import { generatedDir } from './generatedDir';

// The files come from the page's own origin; plain same-origin loads need no CORS attribute.
function noCrossorigin(): Plugin {
  return {
    name: 'velistra-no-crossorigin',
    enforce: 'post',
    transformIndexHtml: (html) => html.replace(/ crossorigin(?=[ >])/g, ''),
  };
}

// The build is embedded in the program: one page, one script and one style sheet under fixed
// names, nothing loaded from elsewhere, nothing that the page's content security policy refuses.
export default defineConfig({
  plugins: [react(), noCrossorigin()],
  base: '/',
  resolve: { alias: { '@generated': generatedDir() } },
  // `npm run dev`: the development build of the program loads its pages from here.
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    // One bundle by design (the editor library included), so the size warning says nothing.
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/index.js',
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css')) ? 'assets/index.css' : 'assets/[name][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // A test that takes a second on an idle machine can take several on a loaded one.
    testTimeout: 20_000,
    pool: 'forks',
    poolOptions: { forks: { maxForks: 4, minForks: 1 } },
  },
});
