// Benchmark: comparing a snapshot with the current text when the two are
// unrelated 60,000-token versions (300 paragraphs of 100 words each), in
// Debian's Chromium through build/parvel-test-bridge against the real
// backend.
//
//  (a) the time from the read-only snapshot text being drawn to the
//      comparison's answer, against the time that drawing took (the click on
//      "Restore" to the drawn text) in the same run;
//  (b) the longest task on the page's thread while the comparison runs.
//
// Goals: (a) at most 2×; (b) no task over 100 ms: the comparison runs in a
// worker and gives up word-by-word matching past its edit bound.
//
//   node bench/ui/snapshot_compare.mjs     (after bash scripts/build.sh parvel-test-bridge)

import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { invoke, requireBridge, startBridge } from './bridge.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const ui = join(repo, 'src/ui');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');

const RUNS = Number(process.env.PARVEL_BENCH_RUNS ?? 3);
requireBridge();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const docJson = (paras) => JSON.stringify({ type: 'doc', content: paras.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })) });
const paras = (prefix) => Array.from({ length: 300 }, (_, p) => Array.from({ length: 100 }, (_, i) => `${prefix}${p}x${i}`).join(' '));

const home = mkdtempSync(join(tmpdir(), 'parvel-bench-snap-'));
const bridge = await startBridge(home);
const browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
try {
  const page = await browser.newPage({ viewport: { width: 1500, height: 900 } });
  await page.goto(bridge.url);
  await page.waitForSelector('[data-testid="start-screen"], [data-testid="workspace"]');
  const config = await invoke(page, 'get_global_config');
  await invoke(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
  const draws = [];
  const compares = [];
  const longest = [];
  for (let run = 0; run < RUNS; run++) {
    const made = await invoke(page, 'create_project', { name: `Snapshots ${run}`, parentDir: home });
    const doc = await invoke(page, 'create_document', { parentId: made.draftId, name: 'Long', docType: 'chapter', position: 0 });
    await invoke(page, 'update_document_content', { id: doc.id, content: docJson(paras('a')) });
    await invoke(page, 'create_snapshot', { documentId: doc.id, content: docJson(paras('b')), message: 'Other' });
    await page.reload();
    await page.waitForSelector('[data-testid="binder-item"]');
    await page.click(`[data-testid="binder-item"][data-id="${doc.id}"]`);
    await page.waitForSelector(`[data-testid="editor-pane"][data-doc-id="${doc.id}"]`);
    await page.click('[data-inspector-tab="versions"]');
    await page.waitForSelector('[data-testid="snapshot-restore"]');
    await page.evaluate(() => {
      const w = window;
      w.__tasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__tasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: 'longtask' });
      w.__clickAt = 0;
      document.addEventListener('pointerdown', () => (w.__clickAt = performance.now()), { capture: true, once: true });
    });
    await page.click('[data-testid="snapshot-restore"]');
    await page.waitForSelector('[data-testid="snapshot-pane"][data-compare-runs="1"]', { timeout: 120000 });
    const answeredAt = await page.evaluate(() => performance.now());
    const builtAt = Number(await page.getAttribute('[data-testid="snapshot-pane"]', 'data-built-at'));
    const clickAt = await page.evaluate(() => window.__clickAt);
    await page.waitForTimeout(300);
    const tasks = await page.evaluate(() => window.__tasks);
    draws.push(builtAt - clickAt);
    compares.push(answeredAt - builtAt);
    longest.push(Math.max(0, ...tasks.filter((t) => t.start >= builtAt && t.start <= answeredAt).map((t) => t.duration)));
  }
  const ratio = median(compares) / Math.max(1, median(draws));
  console.log(`drawing the snapshot text:        ${median(draws).toFixed(0)} ms (median of ${RUNS})`);
  console.log(`comparison, drawn to answered:    ${median(compares).toFixed(0)} ms  (${ratio.toFixed(2)}× the drawing; goal ≤ 2×)`);
  console.log(`longest page task while comparing: ${Math.max(...longest).toFixed(0)} ms (goal ≤ 100 ms)`);
} finally {
  await browser.close();
  bridge.child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
