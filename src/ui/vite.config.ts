import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { creditsPlugin } from './tools/credits.mjs';
import { dictionariesPlugin } from './tools/dictionaries.mjs';
import { logosPlugin } from './tools/logos.mjs';

export default defineConfig({
  plugins: [dictionariesPlugin(), logosPlugin(), sveltekit(), creditsPlugin()],
  build: {
    // The page runs only in a current WebKitGTK or Chromium.
    target: 'es2022',
    reportCompressedSize: false,
    // No module is preloaded: the web view fetches a preloaded module a
    // second time when its import runs, so the preload links the loader of
    // lazy modules adds only doubled every transfer.
    modulePreload: false,
    // PARVEL_NO_MINIFY=1 keeps the names, for reading profiles.
    minify: process.env.PARVEL_NO_MINIFY ? false : 'esbuild'
  },
  // Component tests mount Svelte's client build.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'jsdom',
    restoreMocks: true,
    // No timer of a test file fires after the file has ended.
    setupFiles: ['tests/unit/file-timers.ts'],
    // The colour utilities import their own files without extensions, which
    // Node's loader refuses; Vite's resolver reads them.
    server: { deps: { inline: ['@material/material-color-utilities'] } }
  }
});
