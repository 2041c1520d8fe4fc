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
import { bundlePage } from './page_bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../../src/ui');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');

const out = mkdtempSync(join(tmpdir(), 'parvel-bench-'));
try {
  const script = join(out, 'bench.js');
  await bundlePage(join(here, 'editor_load_entry.ts'), script);
  const browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
  const page = await browser.newPage();
  await page.setContent('<!doctype html><body></body>');
  await page.addScriptTag({ content: readFileSync(script, 'utf8') });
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
