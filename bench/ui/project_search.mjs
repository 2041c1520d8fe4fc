// Benchmark: the project search over a 200,000-word project of 300
// documents whose texts are not in memory yet (each fetched from the real
// backend through the loopback bridge with get_document_content, a batch of
// requests at a time), as a ratio against the same pattern over the same
// texts already in memory, in the same run. The one-request-at-a-time fetch
// is reported too, as the cost the batching cuts.
//
//   node bench/ui/project_search.mjs   (after the build: build/parvel-test-bridge, the interface's npm packages)

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const ui = join(repo, 'src/ui');
const require = createRequire(join(ui, 'package.json'));
const { build } = await import(require.resolve('vite'));
const bridgePath = process.env.PARVEL_TEST_BRIDGE ?? join(repo, 'build', 'parvel-test-bridge');

const DOCS = 300;
const WORDS = 200_000;
const ROUNDS = Number(process.env.PARVEL_BENCH_ROUNDS ?? 5);
const VOCAB = 'the quiet harbour lay under a grey sky while Élodie counted boats and gulls over stone walls of town again'.split(' ');

const out = mkdtempSync(join(tmpdir(), 'parvel-bench-'));
const home = mkdtempSync(join(tmpdir(), 'parvel-bench-home-'));
let child;

function text(doc, words) {
  const paras = [];
  for (let p = 0; p * 50 < words; p++) {
    const n = Math.min(50, words - p * 50);
    let t = Array.from({ length: n }, (_, i) => VOCAB[(doc + p + i) % VOCAB.length]).join(' ');
    if (p === 3) t += ' lighthouse';
    paras.push({ type: 'paragraph', content: [{ type: 'text', text: t + '.' }] });
  }
  return JSON.stringify({ type: 'doc', content: paras });
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

try {
  await build({
    root: ui,
    logLevel: 'error',
    configFile: false,
    build: {
      outDir: out,
      emptyOutDir: true,
      ssr: true,
      rollupOptions: {
        input: { panel: join(ui, 'src/lib/views/projectSearch.ts'), rules: join(ui, 'src/lib/editor/search.ts') },
        output: { format: 'es', entryFileNames: '[name].mjs' }
      }
    }
  });
  const { searchProject } = await import(pathToFileURL(join(out, 'panel.mjs')).href);
  const { searchPattern } = await import(pathToFileURL(join(out, 'rules.mjs')).href);

  child = spawn(bridgePath, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), PARVEL_CONFIG_DIR: join(home, 'settings') },
    stdio: ['ignore', 'pipe', 'ignore']
  });
  const url = await new Promise((ok, fail) => {
    let buf = '';
    const timer = setTimeout(() => fail(new Error('the bridge did not start')), 20000);
    child.stdout.on('data', (c) => {
      buf += String(c);
      const m = /PARVEL_BRIDGE_URL=(\S+)/.exec(buf);
      if (m) {
        clearTimeout(timer);
        ok(new URL(m[1]));
      }
    });
  });
  const token = url.searchParams.get('parvel-token');
  async function invoke(cmd, args = {}) {
    const r = await fetch(`${url.origin}/__parvel/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Parvel-Token': token },
      body: JSON.stringify({ cmd, args })
    });
    const answer = await r.json();
    if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
    return answer.value;
  }

  const made = await invoke('create_project', { name: 'Bench', parentDir: home });
  const per = Math.floor(WORDS / DOCS);
  for (let i = 0; i < DOCS; i++) {
    const doc = await invoke('create_document', { parentId: made.draftId, name: `Chapter ${i + 1}`, docType: 'chapter', position: i });
    await invoke('update_document_content', { id: doc.id, content: text(i, per) });
  }
  const rows = await invoke('get_all_documents');
  const folders = { draftId: made.draftId, researchId: made.researchId, trashId: made.trashId };
  const pattern = searchPattern('lighthouse', false, true);
  const fetchText = async (id) => {
    try {
      return (await invoke('get_document_content', { id })) ?? '';
    } catch {
      return null;
    }
  };
  let queue = Promise.resolve();
  const oneAtATime = (id) => {
    const next = queue.then(() => fetchText(id));
    queue = next.catch(() => {});
    return next;
  };

  const fetchAll = async () => {
    const all = await invoke('get_all_documents');
    return new Map(all.map((r) => [r.id, r.content]));
  };

  async function timed(kind) {
    const docs = rows.map((r) => ({ ...r, content: kind === 'memory' ? r.content : null }));
    const t0 = performance.now();
    const result = await searchProject(
      docs,
      folders,
      pattern,
      kind === 'serial' ? oneAtATime : fetchText,
      () => false,
      kind === 'fetched' ? fetchAll : undefined
    );
    const ms = performance.now() - t0;
    if (result.total !== DOCS) throw new Error(`expected ${DOCS} hits, got ${result.total}`);
    return ms;
  }

  const times = { memory: [], fetched: [], batched: [], serial: [] };
  await timed('memory');
  for (let r = 0; r < ROUNDS; r++) for (const kind of Object.keys(times)) times[kind].push(await timed(kind));
  const m = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
  console.log(`project search, ${DOCS} documents, ${WORDS} words, median of ${ROUNDS}:`);
  console.log(`  texts in memory:                 ${m.memory.toFixed(1)} ms`);
  console.log(`  texts fetched in one request:    ${m.fetched.toFixed(1)} ms  (ratio ${(m.fetched / m.memory).toFixed(1)})`);
  console.log(`  texts fetched, batched requests: ${m.batched.toFixed(1)} ms  (ratio ${(m.batched / m.memory).toFixed(1)})`);
  console.log(`  texts fetched, one at a time:    ${m.serial.toFixed(1)} ms  (ratio ${(m.serial / m.memory).toFixed(1)})`);
} finally {
  child?.kill('SIGTERM');
  rmSync(out, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
