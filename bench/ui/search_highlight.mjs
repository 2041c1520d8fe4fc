// Benchmark: a keystroke in the middle of a 100,000-word chapter whose 5,000
// search matches are highlighted, timed from key-down to the next drawn
// frame, as a ratio against the same chapter without a search, in the same
// run (Debian's Chromium).
//
//   node bench/ui/search_highlight.mjs      (after the interface's npm packages are installed)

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

const KEYS = Number(process.env.PARVEL_BENCH_KEYS ?? 300);
const out = mkdtempSync(join(tmpdir(), 'parvel-bench-'));

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const mean = s.reduce((a, b) => a + b, 0) / s.length;
  return { mean, median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)] };
}

try {
  await bundlePage(join(here, 'search_highlight_entry.ts'), join(out, 'bench.js'));
  const browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  await page.addScriptTag({ content: readFileSync(join(out, 'bench.js'), 'utf8') });

  async function run(kind) {
    const matches = await page.evaluate((k) => window.highlightBench.setup(k), kind);
    await page.waitForTimeout(500);
    const times = [];
    for (let i = 0; i < KEYS; i++) {
      const timed = page.evaluate(() => window.highlightBench.next());
      await page.keyboard.press(i % 8 === 7 ? 'Space' : 'KeyA');
      const ms = await timed;
      if (Number.isFinite(ms)) times.push(ms);
    }
    await page.evaluate(() => window.highlightBench.teardown());
    return { ...stats(times), matches };
  }

  const none = await run('none');
  const lit = await run('matches');
  console.log(
    `keystroke in a 100,000-word chapter, ${KEYS} keys: ${lit.matches} highlighted matches ${lit.mean.toFixed(2)} ms ` +
      `(median ${lit.median.toFixed(2)}, p95 ${lit.p95.toFixed(2)}), no search ${none.mean.toFixed(2)} ms ` +
      `(median ${none.median.toFixed(2)}), ratio ${(lit.mean / none.mean).toFixed(2)}`
  );
  await browser.close();
} finally {
  rmSync(out, { recursive: true, force: true });
}
