// Builds the page side of an interface benchmark (an entry outside the
// interface whose bare imports resolve from the interface's packages) into
// one script file, run in the page as it stands.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '../../src/ui');
const require = createRequire(join(ui, 'package.json'));

/** Builds `entry` into `file`; `aliases` add to the interface's own, `minify` off keeps the names for a profile. */
export async function bundlePage(entry, file, { minify = true, aliases = [] } = {}) {
  const { build } = await import(require.resolve('vite'));
  const { svelte } = await import(require.resolve('@sveltejs/vite-plugin-svelte'));
  const out = mkdtempSync(join(tmpdir(), 'parvel-bench-'));
  try {
    await build({
      root: ui,
      logLevel: 'error',
      configFile: false,
      plugins: [svelte({ compilerOptions: { css: 'injected' } })],
      resolve: {
        alias: [
          { find: '@tiptap', replacement: join(ui, 'node_modules/@tiptap') },
          ...aliases.map(([find, dir]) => ({ find, replacement: join(ui, 'node_modules', dir) })),
          { find: /^svelte$/, replacement: join(ui, 'node_modules/svelte') }
        ],
        conditions: ['browser']
      },
      define: { 'process.env.NODE_ENV': '"production"' },
      build: {
        outDir: out,
        emptyOutDir: true,
        minify,
        lib: { entry, formats: ['iife'], name: 'benchPage', fileName: () => 'bench.js' }
      }
    });
    writeFileSync(file, readFileSync(join(out, 'bench.js')));
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}
