// Benchmark: what the page itself keeps through a writing session, in
// Debian's Chromium through build/parvel-test-bridge against the real
// backend. A book of 30 chapters of some 4,300 words (spelling and a codex
// name on) is opened at its first chapter; then chapter after chapter is
// opened from the binder and 58 keys are typed into its third paragraph,
// 40 openings, then 40 more. After each ten, the garbage collector is run
// (three times, through the browser's own protocol) and the page's script
// heap in use, its DOM nodes (those no longer in the page but still reachable
// included) and its event listeners are read.
//
// The script heap grows while the cache of shared copies fills (20 chapters)
// and then stands: goals for the second 40 openings, at most 1 MB more
// script heap, at most 100 more DOM nodes and no more listeners. The page
// also holds a weak reference to each chapter's editor and to the document
// it last showed: at the end, once collected, only those of the chapter
// shown may be alive (goal: 1 editor, 1 document).
//
// The page is driven through locators only: an element handle (what
// waitForSelector answers) holds its element, and with it its editor, for
// as long as the protocol session lasts.
//
//   node bench/memory/page_heap.mjs     (after bash scripts/build.sh parvel-test-bridge)
//
// PARVEL_BENCH_OPENINGS sets the openings of each half (default 40).
// PARVEL_BENCH_NOVEL=writer opens the book session_pss.py measures instead
// (writers_novel.py: a real vocabulary with misspelt words, four codex
// entries whose names stand in the text).

import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { invoke, startPageBench } from '../ui/bridge.mjs';

const OPENINGS = Number(process.env.PARVEL_BENCH_OPENINGS ?? 40);
const CHAPTERS = 30;
const WRITER = process.env.PARVEL_BENCH_NOVEL === 'writer'
  ? JSON.parse(execFileSync('python3', [join(dirname(fileURLToPath(import.meta.url)), 'writers_novel.py'), '--json'], { encoding: 'utf8', maxBuffer: 1 << 28 }))
  : null;
const TYPED = WRITER?.typed ?? 'the tide came in over the quiet harbour and Mara watched ';
const SAVED = WRITER?.saved ?? 'Mara watched';
const WORDS = 'the tide came over quiet harbour where Mara watched ships drift slowly past lantern light and gulls cried above stone walls'.split(' ');

/** A chapter of some 4,300 words in paragraphs of 60 to 99 words, each chapter its own. */
function chapterJson(n) {
  const paragraphs = [];
  for (let words = 0, k = n; words < 4334; k++) {
    const len = 60 + (k % 40);
    const text = Array.from({ length: len }, (_, i) => WORDS[(k * 7 + i * 3) % WORDS.length] + (i % 13 === 12 ? '.' : '')).join(' ');
    paragraphs.push({ type: 'paragraph', content: [{ type: 'text', text: text + '.' }] });
    words += len;
  }
  return JSON.stringify({ type: 'doc', content: paragraphs });
}

const { scratch, home, bridge, browser } = await startPageBench('parvel-page-heap-');
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(bridge.url);
  await page.locator('[data-testid="start-screen"], [data-testid="workspace"]').first().waitFor();
  const config = await invoke(page, 'get_global_config');
  await invoke(page, 'update_global_config', {
    newConfig: { ...config, setup_done: true, spellcheck_enabled: true, spellcheck_locales: ['en-us'], spellcheck_locale: 'en-us' }
  });
  const made = await invoke(page, 'create_project', { name: 'Page heap', parentDir: home });
  for (const e of WRITER?.entries ?? [{ entryType: 'character', name: 'Mara' }]) await invoke(page, 'create_codex_entry', e);
  const ids = [];
  for (let c = 0; c < CHAPTERS; c++) {
    const doc = await invoke(page, 'create_document', { parentId: made.draftId, name: `Chapter ${c + 1}`, docType: 'chapter', position: c });
    await invoke(page, 'update_document_content', { id: doc.id, content: WRITER ? WRITER.chapters[c] : chapterJson(c) });
    ids.push(doc.id);
  }
  await invoke(page, 'set_last_open_doc_id', { docId: ids[0] });
  await page.reload();
  const pane = (id) => `[data-testid="editor-pane"][data-doc-id="${id}"] .ProseMirror.manuscript-editor`;
  await page.locator(pane(ids[0])).waitFor();

  const cdp = await page.context().newCDPSession(page);
  const measure = async () => {
    for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize, backingStorageSize } = await cdp.send('Runtime.getHeapUsage');
    const { nodes, jsEventListeners } = await cdp.send('Memory.getDOMCounters');
    // The backing stores hold the array buffers, the spelling engine's WebAssembly memory among them.
    return { heap: usedSize / 1048576, buffers: (backingStorageSize ?? 0) / 1048576, nodes, listeners: jsEventListeners };
  };
  const line = (label, m) =>
    `${label}: script heap ${m.heap.toFixed(1)} MB, array buffers ${m.buffers.toFixed(1)} MB, DOM nodes ${m.nodes}, listeners ${m.listeners}`;
  // What the first chapter's drawing and the spelling's start leave is taken in first.
  await page.waitForTimeout(2000);
  const open = await measure();
  console.log(line('the book open', open));
  const at = [];
  for (let n = 0; n < 2 * OPENINGS; n++) {
    const id = ids[(n + 1) % ids.length];
    await page.locator(`[data-testid="binder-item"][data-id="${id}"]`).click();
    await page.locator(pane(id)).waitFor();
    await page.locator(`${pane(id)} > p:nth-child(3)`).click();
    await page.keyboard.type(TYPED.slice(0, 58), { delay: 5 });
    await page.waitForFunction(([sel, saved]) => document.querySelector(sel)?.textContent.includes(saved), [pane(id), SAVED]);
    await page.evaluate((sel) => {
      const kept = (window.__kept ??= { editors: [], docs: [] });
      const editor = document.querySelector(sel).editor;
      kept.editors.push(new WeakRef(editor));
      kept.docs.push(new WeakRef(editor.state.doc));
    }, pane(id));
    if ((n + 1) % 10 === 0) {
      const m = await measure();
      console.log(line(`after ${n + 1} openings`, m));
      if (n + 1 === OPENINGS || n + 1 === 2 * OPENINGS) at.push(m);
    }
  }
  const [first, second] = at;
  const grew = { heap: second.heap - first.heap, nodes: second.nodes - first.nodes, listeners: second.listeners - first.listeners };
  console.log(`the first ${OPENINGS} openings: +${(first.heap - open.heap).toFixed(1)} MB script heap, ` +
    `${first.nodes - open.nodes} DOM nodes, ${first.listeners - open.listeners} listeners`);
  console.log(`the second ${OPENINGS}: ${grew.heap >= 0 ? '+' : ''}${grew.heap.toFixed(1)} MB script heap (goal <= 1 MB: ${grew.heap <= 1 ? 'met' : 'missed'}), ` +
    `${grew.nodes} DOM nodes (goal <= 100: ${grew.nodes <= 100 ? 'met' : 'missed'}), ` +
    `${grew.listeners} listeners (goal <= 0: ${grew.listeners <= 0 ? 'met' : 'missed'})`);
  // Every editor but the one shown is let go once the timers the last ones set have run.
  let alive;
  for (let tries = 0; tries < 20; tries++) {
    for (let i = 0; i < 2; i++) await cdp.send('HeapProfiler.collectGarbage');
    alive = await page.evaluate(() => {
      const count = (refs) => refs.filter((r) => r.deref() !== undefined).length;
      return { editors: count(window.__kept.editors), docs: count(window.__kept.docs), of: window.__kept.editors.length };
    });
    if (alive.editors <= 1 && alive.docs <= 1) break;
    await page.waitForTimeout(1000);
  }
  const kept = alive.editors <= 1 && alive.docs <= 1;
  console.log(`of the ${alive.of} chapters' editors: ${alive.editors} alive with ${alive.docs} of their documents ` +
    `(goal: only the chapter shown's, 1 and 1: ${kept ? 'met' : 'missed'})`);
} finally {
  await browser.close();
  bridge.child.kill();
  rmSync(scratch, { recursive: true, force: true });
}
