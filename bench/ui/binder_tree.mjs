// Benchmark: the binder's virtualised tree with a project of 2,000 documents
// (folders, chapters and scenes, all expanded), in Debian's Chromium through
// build/parvel-test-bridge against the real backend.
//
//  (a) the time from the `get_all_documents` answer to the rows drawn,
//      against appending and laying out a plain list of the same 2,000 names
//      in the same page; both sides end at the paint of their first row, as
//      the browser's element timing reports it;
//  (b) wheel-scrolling the tree from top to bottom: the 95th-percentile frame
//      time against a plain list of the same rows scrolled the same way, the
//      longest task, and the most row elements in the page at any time.
//
// PARVEL_BENCH_DEBUG=1 prints each load's answers and timings;
// PARVEL_BENCH_TRACE=<folder> writes a timeline trace of the last load there
// (build the interface with PARVEL_NO_MINIFY=1 to read its function names).
//
// Goals: (a) at most 1×; (b) at most 1.5× with no task over 50 ms, and at
// most a few hundred row elements in the page.
//
//   node bench/ui/binder_tree.mjs     (after bash scripts/build.sh parvel-test-bridge)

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

const RUNS = Number(process.env.PARVEL_BENCH_RUNS ?? 9);
requireBridge();

function percentile(xs, p) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * p))];
}
const median = (xs) => percentile(xs, 0.5);


// Timing hooks in the page: the moment each command's answer arrives, frame
// times, long tasks and the most binder rows seen in the page.
function pageHooks() {
  const w = window;
  w.__bench = { answers: {}, frames: [], longest: 0, maxRows: 0, recording: false };
  // The answer's moment is when its body has been read as text, as the
  // shim reads it. The response itself is handed on untouched, so the hooks
  // add no copying of their own to the time measured.
  const fetch0 = window.fetch.bind(window);
  const cmdOf = new WeakMap();
  window.fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    let cmd = null;
    if (url.includes('/__parvel/invoke') && typeof init?.body === 'string') {
      try {
        cmd = JSON.parse(init.body).cmd;
      } catch {
        cmd = null;
      }
    }
    const res = await fetch0(input, init);
    if (cmd) cmdOf.set(res, cmd);
    return res;
  };
  const text0 = Response.prototype.text;
  Response.prototype.text = async function () {
    const text = await text0.call(this);
    const cmd = cmdOf.get(this);
    if (cmd && w.__bench.answers[cmd] === undefined) {
      w.__bench.answers[cmd] = performance.now();
      performance.mark(`answer ${cmd}`);
    }
    return text;
  };
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (w.__bench.recording) w.__bench.longest = Math.max(w.__bench.longest, e.duration);
    }).observe({ type: 'longtask', buffered: false });
  } catch {
    // no long-task timing in this browser
  }
  // Rows drawn: the moment the first binder row's text is painted, as the
  // browser's element timing reports it. The row is marked for that timing
  // as it is inserted (a mutation is seen before the next paint).
  w.__bench.rowsDrawn = new Promise((done) => {
    const painted = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (e.identifier !== 'binder-row') continue;
        painted.disconnect();
        done(e.renderTime || e.loadTime);
      }
    });
    painted.observe({ type: 'element', buffered: true });
    const seen = new MutationObserver(() => {
      const row = document.querySelector('[data-testid="binder-item"]');
      if (!row) return;
      seen.disconnect();
      w.__bench.inserted = performance.now();
      performance.mark('rows inserted');
      for (const el of [row, ...row.querySelectorAll('*')]) el.setAttribute('elementtiming', 'binder-row');
    });
    seen.observe(document, { childList: true, subtree: true });
  });
}

async function frameLoop(page, on) {
  await page.evaluate((start) => {
    const b = window.__bench;
    if (!start) {
      b.recording = false;
      return;
    }
    b.frames = [];
    b.longest = 0;
    b.maxRows = 0;
    b.recording = true;
    let last = performance.now();
    const tick = (t) => {
      if (!b.recording) return;
      b.frames.push(t - last);
      last = t;
      const rows = document.querySelectorAll('.node-row, .rn-row, .plain-row').length;
      if (rows > b.maxRows) b.maxRows = rows;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, on);
}

async function wheelToBottom(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 400; i++) {
    await page.mouse.wheel(0, 120);
    await page.waitForTimeout(16);
    const done = await page.evaluate((s) => {
      const el = document.querySelector(s);
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
    }, selector);
    if (done) break;
  }
  await page.waitForTimeout(100);
}

const home = mkdtempSync(join(tmpdir(), 'parvel-bench-binder-'));
let bridge;
let browser;
try {
  bridge = await startBridge(home);
  browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
  const page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
  await page.goto(bridge.url);
  await page.waitForFunction(() => !!window.__PARVEL__);
  const config = await invoke(page, 'get_global_config');
  await invoke(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
  const made = await invoke(page, 'create_project', { name: 'Binder Bench', parentDir: home });

  // 20 folders, 80 chapters and 1,900 scenes: 2,000 documents, every container open.
  const open = { [made.draftId]: true };
  const names = [];
  let made_ = 0;
  for (let f = 0; f < 20; f++) {
    const folder = await invoke(page, 'create_document', { parentId: made.draftId, name: `Act ${f + 1}`, docType: 'folder', position: f });
    open[folder.id] = true;
    names.push(folder.name);
    for (let c = 0; c < 4; c++) {
      const chapter = await invoke(page, 'create_document', { parentId: folder.id, name: `Chapter ${f * 4 + c + 1}`, docType: 'chapter', position: c });
      open[chapter.id] = true;
      names.push(chapter.name);
      const scenes = (f * 4 + c) % 4 === 0 ? 23 : 24;
      const made = await Promise.all(
        Array.from({ length: scenes }, (_, s) =>
          invoke(page, 'create_document', { parentId: chapter.id, name: `Scene ${f * 4 + c + 1}.${s + 1}`, docType: 'scene', position: s })
        )
      );
      for (const m of made) names.push(m.name);
    }
    made_ = names.length;
  }
  await invoke(page, 'set_binder_expansion', { expansion: JSON.stringify(open) });
  console.log(`project: ${made_} documents (20 folders, 80 chapters, ${made_ - 100} scenes), all open`);
  await page.addInitScript(pageHooks);

  // (a) load: answer to rows drawn, against a plain list in the same page,
  // both read as the paint of their first row.
  const load = [];
  const plain = [];
  const ratios = [];
  const tracing = process.env.PARVEL_BENCH_TRACE;
  for (let run = 0; run < RUNS; run++) {
    if (tracing && run === RUNS - 1) {
      mkdirSync(tracing, { recursive: true });
      await browser.startTracing(page, {
        path: join(tracing, 'binder-load.json'),
        categories: ['devtools.timeline', 'blink', 'v8.execute', 'blink.user_timing', 'disabled-by-default-v8.cpu_profiler']
      });
    }
    await page.reload();
    const drawn = await page.evaluate(() => window.__bench.rowsDrawn);
    if (tracing && run === RUNS - 1) await browser.stopTracing();
    const answers = await page.evaluate(() => window.__bench.answers);
    load.push(drawn - answers.get_all_documents);
    if (process.env.PARVEL_BENCH_DEBUG) {
      const inserted = await page.evaluate(() => window.__bench.inserted);
      console.log(
        `answer → rows inserted ${(inserted - answers.get_all_documents).toFixed(1)} ms, → painted ${(drawn - inserted).toFixed(1)} ms; ` +
          `answers before the paint: ${Object.entries(answers).map(([c, t]) => `${c} ${(drawn - t).toFixed(0)}`).join(', ')}`
      );
    }
    plain.push(
      await page.evaluate(
        (list) =>
          new Promise((done) => {
            const host = document.createElement('div');
            host.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:800px;overflow:auto;opacity:0.01';
            document.body.appendChild(host);
            let t0 = 0;
            const painted = new PerformanceObserver((entries) => {
              for (const e of entries.getEntries()) {
                if (e.identifier !== 'plain-row') continue;
                painted.disconnect();
                host.remove();
                done((e.renderTime || e.loadTime) - t0);
              }
            });
            painted.observe({ type: 'element' });
            t0 = performance.now();
            for (const name of list) {
              const row = document.createElement('div');
              row.className = 'plain-row';
              row.style.cssText = 'height:26px;display:flex;align-items:center;white-space:nowrap;overflow:hidden';
              row.textContent = name;
              host.appendChild(row);
            }
            host.firstElementChild.setAttribute('elementtiming', 'plain-row');
            void host.offsetHeight;
          }),
        names
      )
    );
    ratios.push(load[run] / plain[run]);
  }
  const rowsNow = await page.locator('.node-row').count();
  // Each run's load is set against the plain list of the same run, so that a
  // busy moment of the machine weighs on both sides of one ratio; the goal is
  // read on the median of those ratios (the ratio of the medians is shown too).
  const a = median(ratios);
  console.log(
    `(a) get_all_documents answer → rows drawn: ${median(load).toFixed(1)} ms; plain list of ${names.length} rows ${median(plain).toFixed(1)} ms; ` +
      `ratio ${a.toFixed(2)} (median of ${RUNS} same-run ratios ${ratios.map((r) => r.toFixed(2)).join(' ')}; ` +
      `ratio of medians ${(median(load) / median(plain)).toFixed(2)}) (goal ≤ 1): ${a <= 1 ? 'met' : 'missed'}; ${rowsNow} rows in the page`
  );

  // (b) wheel-scrolling top to bottom, the same for a plain list of the same rows.
  await page.locator('[data-testid="binder-scroll"]').evaluate((el) => (el.scrollTop = 0));
  await frameLoop(page, true);
  await wheelToBottom(page, '[data-testid="binder-scroll"]');
  await frameLoop(page, false);
  const tree = await page.evaluate(() => ({ ...window.__bench, answers: undefined }));

  await page.evaluate((list) => {
    const host = document.createElement('div');
    host.id = 'plain-list';
    const box = document.querySelector('[data-testid="binder-scroll"]').getBoundingClientRect();
    host.style.cssText = `position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow:auto;z-index:5000;background:#fff`;
    for (const name of list) {
      const row = document.createElement('div');
      row.className = 'plain-row';
      row.style.cssText = 'height:26px;display:flex;align-items:center;gap:5px;white-space:nowrap;overflow:hidden;font-size:13px';
      row.textContent = name;
      host.appendChild(row);
    }
    document.body.appendChild(host);
  }, names);
  await page.waitForTimeout(200);
  await frameLoop(page, true);
  await wheelToBottom(page, '#plain-list');
  await frameLoop(page, false);
  const flat = await page.evaluate(() => ({ ...window.__bench, answers: undefined }));

  const p95Tree = percentile(tree.frames.slice(1), 0.95);
  const p95Plain = percentile(flat.frames.slice(1), 0.95);
  const b = p95Tree / p95Plain;
  const met = b <= 1.5 && tree.longest <= 50 && tree.maxRows <= 400;
  console.log(
    `(b) wheel scroll, 95th-percentile frame: tree ${p95Tree.toFixed(1)} ms (${tree.frames.length} frames), ` +
      `plain list ${p95Plain.toFixed(1)} ms; ratio ${b.toFixed(2)} (goal ≤ 1.5); longest task ${tree.longest.toFixed(0)} ms ` +
      `(plain list ${flat.longest.toFixed(0)} ms; goal ≤ 50); ` +
      `at most ${tree.maxRows} row elements in the page (goal: a few hundred): ${met ? 'met' : 'missed'}`
  );
} finally {
  await browser?.close();
  bridge?.child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
