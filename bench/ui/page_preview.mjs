// Benchmark: the page preview's print device with a 20-page chapter, in
// Debian's Chromium through build/parvel-test-bridge against the real
// backend. Typing in the chapter schedules a render; measured is the time
// from the moment that render sends `preview_section_svg` to the new page
// painted in the front slot (its picture decoded and a frame drawn), against
// the round trip of the same command with the same arguments invoked
// directly from the page in the same run (the engine warm for both).
//
// Goal: at most 1.5×.
//
//   node bench/ui/page_preview.mjs     (after bash scripts/build.sh parvel-test-bridge)

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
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

const RUNS = Number(process.env.PARVEL_BENCH_RUNS ?? 5);
const GOAL = 1.5;
requireBridge();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];


// In the page: the moment each `preview_section_svg` request leaves, with its
// arguments, and the moment a new page is painted in the front slot.
function pageHooks() {
  const w = window;
  w.__bench = { sent: [], painted: [] };
  const fetch0 = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    if (url.includes('/__parvel/invoke') && typeof init?.body === 'string') {
      try {
        const body = JSON.parse(init.body);
        if (body.cmd === 'preview_section_svg' && !w.__bench.direct) w.__bench.sent.push({ at: performance.now(), args: body.args });
      } catch {
        // not a command
      }
    }
    return fetch0(input, init);
  };
  new MutationObserver(() => {
    const img = document.querySelector('[data-testid="preview-page"]');
    if (!img || img.dataset.benchSeen === img.src) return;
    img.dataset.benchSeen = img.src;
    img
      .decode()
      .then(() => requestAnimationFrame(() => w.__bench.painted.push(performance.now())))
      .catch(() => undefined);
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
}

const paragraph = (i) => ({
  type: 'paragraph',
  content: [{ type: 'text', text: `Paragraph ${i}: ${'the tide came in over the stones and went out again, '.repeat(6)}` }]
});

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'parvel-bench-preview-'));
  const { child, url } = await startBridge(home);
  const browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    await page.addInitScript(pageHooks);
    await page.goto(url);
    await page.getByTestId('start-screen').waitFor();
    const config = await invoke(page, 'get_global_config');
    await invoke(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
    mkdirSync(join(home, 'books'), { recursive: true });
    const made = await invoke(page, 'create_project', { name: 'Bench', parentDir: join(home, 'books') });
    const folders = await invoke(page, 'get_system_folder_ids');
    const chapter = await invoke(page, 'create_document', { parentId: folders.draft_id ?? folders.draftId, name: 'Long', docType: 'chapter', position: 0 });
    // About twenty 6 × 9 pages.
    const content = JSON.stringify({ type: 'doc', content: Array.from({ length: 130 }, (_, i) => paragraph(i + 1)) });
    await invoke(page, 'update_document_content', { id: chapter.id, content });
    await invoke(page, 'set_last_open_doc_id', { docId: chapter.id });
    await invoke(page, 'close_project');
    await page.reload();
    await page.getByTestId('start-screen').waitFor();

    // The guided tour's preview step leaves the inspector in its preview mode.
    await page.getByTestId('start-tour').click();
    await page.locator('.driver-popover-progress-text').waitFor({ timeout: 30000 });
    for (let i = 2; i <= 16; i++) {
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction((n) => document.querySelector('.driver-popover-progress-text')?.textContent === `${n} of 33`, i);
    }
    await page.keyboard.press('Escape');
    await page.getByTestId('rail-close-tour').click();
    await page.getByTestId('start-screen').waitFor();
    await page.locator(`[data-testid="recent-book"][data-path="${made.projectFolder}"]`).click();
    await page.getByTestId('menubar').waitFor();
    await page.waitForTimeout(500);
    const rail = page.getByTestId('rail-inspector');
    if (!((await rail.getAttribute('class')) ?? '').includes('active')) await rail.click();
    const previewMode = page.locator('[data-mode-target="preview"]');
    if ((await previewMode.getAttribute('aria-selected')) !== 'true') await previewMode.click();
    await page.getByTestId('inspector-preview').waitFor();
    await page.getByRole('button', { name: 'Select preview device' }).click();
    await page.getByRole('menuitemradio', { name: 'Print' }).click();
    await page.getByTestId('preview-page').waitFor({ timeout: 60000 });
    await page.waitForFunction(() => window.__bench.painted.length > 0, null, { timeout: 60000 });
    const pages = await page.getByTestId('preview-page-label').textContent();

    const editor = page.locator('.ProseMirror').first();
    const scheduled = [];
    const direct = [];
    for (let run = 0; run <= RUNS; run++) {
      const before = await page.evaluate(() => ({ sent: window.__bench.sent.length, painted: window.__bench.painted.length }));
      await editor.click();
      await page.keyboard.press('End');
      await page.keyboard.type('x');
      await page.waitForFunction((b) => window.__bench.painted.length > b.painted && window.__bench.sent.length > b.sent, before, { timeout: 60000 });
      const t = await page.evaluate((b) => ({ sent: window.__bench.sent[window.__bench.sent.length - 1], painted: window.__bench.painted[window.__bench.painted.length - 1] }), before);
      const roundTrip = await page.evaluate(async (args) => {
        window.__bench.direct = true;
        const start = performance.now();
        await window.__PARVEL__.invoke('preview_section_svg', args);
        const took = performance.now() - start;
        window.__bench.direct = false;
        return took;
      }, t.sent.args);
      if (run === 0) continue; // warming
      scheduled.push(t.painted - t.sent.at);
      direct.push(roundTrip);
    }
    const ratio = median(scheduled) / median(direct);
    console.log(`preview of a chapter of ${pages?.split('/ ')[1] ?? '?'} print pages, ${RUNS} runs`);
    console.log(`  scheduled render, sent to painted: median ${median(scheduled).toFixed(1)} ms`);
    console.log(`  direct preview_section_svg round trip: median ${median(direct).toFixed(1)} ms`);
    console.log(`  ratio ${ratio.toFixed(2)}× (goal at most ${GOAL}×) ${ratio <= GOAL ? 'MET' : 'NOT MET'}`);
    await invoke(page, 'close_project').catch(() => undefined);
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
