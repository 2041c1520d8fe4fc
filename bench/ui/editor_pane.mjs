// Benchmark: typing in a 10,000-word chapter in the editor pane with every
// plugin of the build on, 500 keys at the end and 500 in the middle, timed
// from key-down to the next drawn frame, as a ratio against a bare
// ProseMirror view of the same schema and text in the same run (Debian's
// Chromium). The costs to watch are reported apart: the once-per-frame text
// of the store update (as the pane writes it, and the whole chapter
// serialised), and the shared-copy binding (a bare view with the binding
// only). Goal: at most 16 ms per key in the pane.
//
// Spelling and codex names: the same keys with spell-check (the shipped
// en-us dictionary) and codex mentions on against both off, the full
// spelling rebuild (the text near the view, against a scan of the whole
// chapter), and each locale's checker load against
// reading its two files in the same page.
//
//   node bench/ui/editor_pane.mjs      (after the interface's npm packages are installed)
//
// PARVEL_BENCH_PROFILE=<folder> writes a CPU profile of each pane run there
// (built unminified, so the profile names the functions);
// PARVEL_BENCH_TRACE=<folder> writes a timeline trace of each pane run there;
// PARVEL_BENCH_NO_LOCALES=1 leaves out the checkers' load times.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from './page_bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../../src/ui');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');

const KEYS = Number(process.env.PARVEL_BENCH_KEYS ?? 500);
const PROFILE = process.env.PARVEL_BENCH_PROFILE;
const out = mkdtempSync(join(tmpdir(), 'parvel-bench-'));

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const mean = s.reduce((a, b) => a + b, 0) / s.length;
  return { mean, median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)] };
}

try {
  await bundlePage(join(here, 'editor_pane_entry.ts'), join(out, 'bench.js'), { minify: !PROFILE, aliases: [[/^yjs$/, 'yjs']] });
  const browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  if (process.env.PARVEL_BENCH_DEBUG) {
    page.on('console', (m) => console.log('[page]', m.text()));
    page.on('pageerror', (e) => console.log('[page error]', e.message));
  }
  // One origin for the page and the dictionaries the interface build copies.
  const dictionaries = join(ui, 'static/dictionaries');
  await page.route('http://bench.localhost/**', (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname);
    if (path.startsWith('/dictionaries/')) {
      const file = join(dictionaries, path.slice('/dictionaries/'.length));
      if (!file.startsWith(dictionaries + '/') || !existsSync(file)) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: readFileSync(file) });
    }
    return route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><html><body style="margin:0"></body></html>' });
  });
  await page.goto('http://bench.localhost/');
  await page.evaluate((off) => (window.benchOff = off), process.env.PARVEL_BENCH_OFF ?? '');
  await page.addScriptTag({ content: readFileSync(join(out, 'bench.js'), 'utf8') });

  async function run(kind, where) {
    await page.evaluate(([k, w]) => window.paneBench.setup(k, w), [kind, where]);
    await page.waitForTimeout(300);
    if (process.env.PARVEL_BENCH_DEBUG) console.log(kind, await page.evaluate(() => document.body.innerHTML.slice(0, 600)));
    const times = [];
    let lost = 0;
    const profiler = PROFILE && kind.startsWith('pane') ? await page.context().newCDPSession(page) : null;
    const tracing = process.env.PARVEL_BENCH_TRACE;
    if (tracing) {
      mkdirSync(process.env.PARVEL_BENCH_TRACE, { recursive: true });
      await browser.startTracing(page, { path: join(process.env.PARVEL_BENCH_TRACE, `${kind}-${where}.json`), categories: ['devtools.timeline', 'blink', 'v8.execute'] });
    }
    if (profiler) {
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
      await profiler.send('Profiler.start');
    }
    for (let i = 0; i < KEYS; i++) {
      const timed = page.evaluate(() => window.paneBench.next());
      await page.keyboard.press(i % 12 === 11 ? 'Space' : 'KeyA');
      const ms = await timed;
      if (Number.isFinite(ms)) times.push(ms);
      else lost++;
    }
    if (tracing) await browser.stopTracing();
    if (profiler) {
      const { profile } = await profiler.send('Profiler.stop');
      mkdirSync(PROFILE, { recursive: true });
      writeFileSync(join(PROFILE, `${kind}-${where}.cpuprofile`), JSON.stringify(profile));
      await profiler.detach();
    }
    if (lost) console.log(`(${kind}, ${where}: ${lost} keys without a timing)`);
    const json = kind === 'pane' ? await page.evaluate(() => window.paneBench.jsonCost()) : null;
    const marks =
      kind === 'pane'
        ? await page.evaluate(() => ({ spell: window.paneBench.spellMarks(), mentions: window.paneBench.mentionMarks() }))
        : null;
    const rebuild = kind === 'pane' ? await page.evaluate(() => window.paneBench.rebuildCost()) : null;
    await page.evaluate(() => window.paneBench.teardown());
    return { ...stats(times), json, marks, rebuild };
  }

  for (const where of ['end', 'middle']) {
    const bare = await run('bare', where);
    const yjs = await run('yjs', where);
    const pane = await run('pane', where);
    const plain = await run('pane-plain', where);
    console.log(
      `editor pane, 10,000 words, ${KEYS} keys at the ${where}: pane ${pane.mean.toFixed(2)} ms (median ${pane.median.toFixed(2)}, p95 ${pane.p95.toFixed(2)}), ` +
        `bare view ${bare.mean.toFixed(2)} ms, ratio ${(pane.mean / bare.mean).toFixed(2)}; ` +
        `shared-copy binding alone ${yjs.mean.toFixed(2)} ms (ratio ${(yjs.mean / bare.mean).toFixed(2)}); ` +
        `store text per frame ${pane.json.frame.toFixed(2)} ms (the whole chapter serialised ${pane.json.whole.toFixed(2)} ms); goal ≤ 16 ms: ${pane.mean <= 16 ? 'met' : 'missed'}`
    );
    console.log(
      `  spell-check and mentions on (${pane.marks.spell} spelling marks, ${pane.marks.mentions} mentions) ${pane.mean.toFixed(2)} ms ` +
        `against off ${plain.mean.toFixed(2)} ms: ratio ${(pane.mean / plain.mean).toFixed(2)}; spelling rebuild of the text near the view ${pane.rebuild.near.toFixed(1)} ms (a scan of the whole chapter ${pane.rebuild.whole.toFixed(1)} ms)`
    );
  }
  const locales = process.env.PARVEL_BENCH_NO_LOCALES
    ? []
    : readdirSync(dictionaries).filter((d) => existsSync(join(dictionaries, d, `${d}.aff`))).sort();
  for (const locale of locales) {
    const c = await page.evaluate((l) => window.paneBench.loadCost(l), locale);
    console.log(
      `  ${locale}: checker (${c.engine}) loads in ${c.load.toFixed(0)} ms against reading its files in ${c.read.toFixed(0)} ms: ratio ${(c.load / c.read).toFixed(1)}`
    );
  }
  await browser.close();
} finally {
  if (!process.env.PARVEL_BENCH_KEEP) rmSync(out, { recursive: true, force: true });
}
