// Benchmark: loading a 10,000-word and a 50,000-word chapter into an
// editor state through parseStoredContent, as a ratio against the
// framework's own Node.fromJSON plus EditorState.create of the same JSON
// with the same schema, measured in the same run in Debian's Chromium.
//
//   node bench/ui/editor_load.mjs      (after the interface's npm packages are installed)

import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../../src/ui');
const require = createRequire(join(ui, 'package.json'));
const { build } = await import(require.resolve('vite'));
const { svelte } = await import(require.resolve('@sveltejs/vite-plugin-svelte'));
const { chromium } = require('playwright-core');

const out = mkdtempSync(join(tmpdir(), 'parvel-bench-'));
try {
  await build({
    root: ui,
    logLevel: 'error',
    configFile: false,
    plugins: [svelte()],
    resolve: { alias: { '@tiptap': join(ui, 'node_modules/@tiptap') } },
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: true,
      lib: { entry: join(here, 'editor_load_entry.ts'), formats: ['iife'], name: 'bench', fileName: () => 'bench.js' }
    }
  });
  const browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
  const page = await browser.newPage();
  await page.setContent('<!doctype html><body></body>');
  await page.addScriptTag({ content: readFileSync(join(out, 'bench.js'), 'utf8') });
  const results = await page.evaluate(() => window.runEditorLoadBench());
  await browser.close();
  for (const [name, r] of Object.entries(results)) {
    console.log(
      `editor load, ${name}: parseStoredContent ${r.ours.toFixed(2)} ms, Node.fromJSON ${r.yardstick.toFixed(2)} ms, ratio ${r.ratio.toFixed(2)}`
    );
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
