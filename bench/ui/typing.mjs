// Benchmark: typing in a 12,000-word scene of an 80-scene book in the real workspace (the
// program's own page through build/parvel-test-bridge, in Debian's
// Chromium), with spell-check and codex mentions on and the inspector shown,
// against a bare ProseMirror view of the same schema and text laid over the
// editor pane in the same page. The two are typed into in turn, a block of
// keys each, the order swapped every round; each key is timed from key-down
// to the next drawn frame. Prints the median and 90th percentile per key of
// each and the ratio of the medians, and the backend commands the page sent
// while keys went into the pane. Goal: at most 16 ms per key in the pane and
// at most 1.2× the bare view.
//
//   node bench/ui/typing.mjs     (after bash scripts/build.sh parvel-test-bridge)
//
// PARVEL_BENCH_ROUNDS (default 6) and PARVEL_BENCH_KEYS (keys per block,
// default 60) set the amount of typing. `node bench/ui/typing.mjs --bundle
// FILE` only writes the page-side script and the book (FILE.book.json) for
// the WebKitGTK variant, bench/ui/typing_webkit.py. PARVEL_BENCH_PROFILE=<path prefix>
// writes a CPU profile of each block of keys;
// PARVEL_BENCH_TRACE=<path prefix> a timeline trace of the first block of each;
// PARVEL_BENCH_OFF=spell,mentions turns spell-check or codex mentions off.
// PARVEL_BENCH_TEXT=words types dictionary words instead of the default
// misspelt word (every word typed then gets the spelling underline, the
// costliest case for the pane); PARVEL_BENCH_BARE_MARKS=1 has the bare view
// underline each misspelt word typed into it as the pane does, which shows
// what the browser's drawing of the underlines costs on its own.

import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from './page_bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const ROUNDS = Number(process.env.PARVEL_BENCH_ROUNDS ?? 6);
const KEYS = Number(process.env.PARVEL_BENCH_KEYS ?? 60);
const WORDS = 12000;
// PARVEL_BENCH_OFF=spell,mentions: spell-check or codex mentions off, to see what each costs.
const OFF = new Set((process.env.PARVEL_BENCH_OFF ?? '').split(','));
const CHAPTERS = 20;
const SCENES = 4;
/** What the keys type, each view going on where its last block stopped: a misspelt word over and over, or dictionary words. */
export const TYPED = { misspelt: 'eeeeee ', words: 'the night was long and the road ran on under a cold sky ' };
const TEXT = TYPED[process.env.PARVEL_BENCH_TEXT ?? 'misspelt'];
if (!TEXT) throw new Error(`PARVEL_BENCH_TEXT: one of ${Object.keys(TYPED).join(', ')}`);
const BARE_MARKS = process.env.PARVEL_BENCH_BARE_MARKS === '1';
const VOCAB = 'the quiet harbour lay under a grey sky while Élodie counted boats and gulls over stone walls of town again hosue'.split(' ');

/** The chapter: paragraphs of 20 words, with misspellings and codex names throughout. */
export function chapterJson(words = WORDS) {
  const paragraphs = [];
  for (let p = 0; p * 20 < words; p++) {
    const run = (from, n) => Array.from({ length: n }, (_, i) => VOCAB[(p + from + i) % VOCAB.length]).join(' ');
    paragraphs.push({
      type: 'paragraph',
      content: [
        { type: 'text', text: run(0, 14) + ' ' },
        { type: 'text', marks: [{ type: p % 3 ? 'bold' : 'italic' }], text: run(14, 6) + '.' }
      ]
    });
  }
  return JSON.stringify({ type: 'doc', content: paragraphs });
}

export const ENTRIES = [
  { entryType: 'character', name: 'Élodie' },
  { entryType: 'location', name: 'quiet harbour' },
  { entryType: 'location', name: 'stone walls' }
];

/** Builds the page-side script into `file`. */
const bundle = (file) => bundlePage(join(here, 'typing_entry.ts'), file);

export function summary(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], p90: s[Math.floor(s.length * 0.9)], n: s.length };
}

async function main() {
  const { invoke, startPageBench } = await import('./bridge.mjs');
  const { scratch, script, home, bridge, browser } = await startPageBench('parvel-bench-typing-', bundle);
  try {
    const page = await browser.newPage({ viewport: { width: 1500, height: 900 } });
    let typingInPane = false;
    const sent = [];
    page.on('request', (r) => {
      if (!typingInPane || !r.url().includes('/__parvel/invoke')) return;
      try {
        sent.push(JSON.parse(r.postData() ?? '{}').cmd);
      } catch {
        // not a command
      }
    });
    await page.goto(bridge.url);
    await page.waitForSelector('[data-testid="start-screen"], [data-testid="workspace"]');
    const config = await invoke(page, 'get_global_config');
    await invoke(page, 'update_global_config', {
      newConfig: { ...config, setup_done: true, spellcheck_enabled: !OFF.has('spell'), spellcheck_locales: ['en-us'], spellcheck_locale: 'en-us' }
    });
    const made = await invoke(page, 'create_project', { name: 'Typing', parentDir: home });
    if (!OFF.has('mentions')) for (const e of ENTRIES) await invoke(page, 'create_codex_entry', e);
    // A book around the long scene: chapters of short scenes fill the binder.
    let doc = null;
    for (let c = 0; c < CHAPTERS; c++) {
      const chapter = await invoke(page, 'create_document', { parentId: made.draftId, name: `Chapter ${c + 1}`, docType: 'chapter', position: c });
      for (let k = 0; k < SCENES; k++) {
        const long = c === Math.floor(CHAPTERS / 2) && k === 0;
        const scene = await invoke(page, 'create_document', { parentId: chapter.id, name: long ? 'Long scene' : `Scene ${k + 1}`, docType: 'scene', position: k });
        await invoke(page, 'update_document_content', { id: scene.id, content: chapterJson(long ? WORDS : 200) });
        if (long) doc = scene;
      }
    }
    await invoke(page, 'set_last_open_doc_id', { docId: doc.id });
    await page.reload();
    await page.waitForSelector('[data-testid="binder-item"]');
    // The last open document opens by itself; else it is opened from the binder.
    const paneSel = `[data-testid="editor-pane"][data-doc-id="${doc.id}"]`;
    if (!(await page.waitForSelector(paneSel, { timeout: 10000 }).catch(() => null))) await page.click(`[data-testid="binder-item"][data-id="${doc.id}"]`);
    await page.waitForSelector(`[data-testid="editor-pane"][data-doc-id="${doc.id}"] .ProseMirror.manuscript-editor`);
    if (!(await page.$('aside.inspector'))) await page.click('[data-testid="rail-inspector"]');
    await page.waitForSelector('aside.inspector [data-testid="inspector-body"]');
    await page.evaluate(readFileSync(script, 'utf8'));
    if (!(await page.evaluate((marks) => window.typingBench.build(marks), BARE_MARKS))) throw new Error('no editor in the pane');
    await page.evaluate(() => window.typingBench.focusPane());
    if (process.env.PARVEL_BENCH_EVAL) await page.evaluate(process.env.PARVEL_BENCH_EVAL);
    await page.waitForFunction((wanted) => {
      const [spell, mentions] = wanted;
      const m = window.typingBench.marks();
      return (!spell || m.spelling > 0) && (!mentions || m.mentions > 0);
    }, [!OFF.has('spell'), !OFF.has('mentions')]);
    const before = await page.evaluate(() => window.typingBench.marks());
    if ((await page.evaluate((names) => window.typingBench.begin(names), ENTRIES.map((e) => e.name))) < 0) throw new Error('no editor in the pane');

    const times = { pane: [], bare: [] };
    const rounds = { pane: [], bare: [] };
    const typed = { pane: 0, bare: 0 };
    let lost = 0;
    const profiler = process.env.PARVEL_BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
    if (profiler) {
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
    }
    async function block(kind) {
      await page.evaluate((k) => (k === 'pane' ? window.typingBench.focusPane() : window.typingBench.focusBare()), kind);
      // Let the view settle after the switch (marks rebuilt, layout done).
      await page.evaluate(() => new Promise((r) => setTimeout(r, 700)));
      typingInPane = kind === 'pane';
      if (profiler) await profiler.send('Profiler.start');
      const trace = process.env.PARVEL_BENCH_TRACE && rounds[kind].length === 0;
      if (trace) await browser.startTracing(page, { path: `${process.env.PARVEL_BENCH_TRACE}-${kind}.json`, categories: ['devtools.timeline', 'blink'] });
      const mine = [];
      for (let i = 0; i < KEYS; i++) {
        const timed = page.evaluate(() => window.typingBench.next());
        const c = TEXT[typed[kind]++ % TEXT.length];
        await page.keyboard.press(c === ' ' ? 'Space' : c);
        const ms = await timed;
        if (Number.isFinite(ms)) mine.push(ms);
        else lost++;
      }
      typingInPane = false;
      if (trace) await browser.stopTracing();
      if (profiler) {
        const { profile } = await profiler.send('Profiler.stop');
        writeFileSync(`${process.env.PARVEL_BENCH_PROFILE}-${kind}-${rounds[kind].length}.cpuprofile`, JSON.stringify(profile));
      }
      times[kind].push(...mine);
      rounds[kind].push(summary(mine).median);
    }
    for (let r = 0; r < ROUNDS; r++) {
      for (const kind of r % 2 ? ['pane', 'bare'] : ['bare', 'pane']) await block(kind);
    }
    const after = await page.evaluate(() => window.typingBench.marks());
    const pane = summary(times.pane);
    const bare = summary(times.bare);
    const ratio = pane.median / bare.median;
    const reads = sent.filter((c) => c !== 'update_document_content');
    const byCmd = Object.entries(reads.reduce((m, c) => ({ ...m, [c]: (m[c] ?? 0) + 1 }), {}))
      .map(([c, n]) => `${c} ×${n}`)
      .join(', ');
    console.log(
      `typing, Chromium, ${before.words.toLocaleString('en')}-word scene (${before.spelling} spelling marks, ${before.mentions} mentions near the view; after: ${after.spelling}, ${after.mentions}), inspector shown, ${ROUNDS} rounds of ${KEYS} keys typing ${JSON.stringify(TEXT)}${BARE_MARKS ? ', the bare view underlining its misspelt words' : ''}:`
    );
    console.log(`  workspace pane: median ${pane.median.toFixed(2)} ms, p90 ${pane.p90.toFixed(2)} ms (round medians ${rounds.pane.map((x) => x.toFixed(1)).join(' ')})`);
    console.log(`  bare view:      median ${bare.median.toFixed(2)} ms, p90 ${bare.p90.toFixed(2)} ms (round medians ${rounds.bare.map((x) => x.toFixed(1)).join(' ')})`);
    console.log(
      `  ratio ${ratio.toFixed(2)} (goal ≤ 1.2: ${ratio <= 1.2 ? 'met' : 'missed'}); pane median ≤ 16 ms: ${pane.median <= 16 ? 'met' : 'missed'}`
    );
    console.log(`  commands sent while typing in the pane, saves left out: ${reads.length} over ${pane.n} keys${byCmd ? ` (${byCmd})` : ''}`);
    if (lost) console.log(`  (${lost} keys without a timing)`);
  } finally {
    await browser.close();
    bridge.child.kill('SIGTERM');
    rmSync(scratch, { recursive: true, force: true });
  }
}

const isMain = process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url);
const at = isMain ? process.argv.indexOf('--bundle') : -1;
if (at >= 0) {
  // The page-side script, and beside it the book the WebKitGTK variant builds.
  const file = resolve(process.argv[at + 1]);
  await bundle(file);
  const book = { long: chapterJson(WORDS), short: chapterJson(200), entries: ENTRIES, chapters: CHAPTERS, scenes: SCENES, typed: TYPED };
  writeFileSync(`${file}.book.json`, JSON.stringify(book));
}
else if (isMain) await main();
