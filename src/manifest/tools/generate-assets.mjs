#!/usr/bin/env node
// Turns the interface's build output into the embedded asset table.
//
//   node generate-assets.mjs --ui DIR [--ui DIR...] --placeholder DIR --out DIR [--name FN]
//                            [--extra URLPATH=FILE ...] [--extra-dir URLDIR=DIR=SUFFIX ...]
//
// The first --ui folder that holds an index.html is used; without one, the
// placeholder boot page is embedded so that the program always builds.
// Each --extra adds one installed file under its URL path (for example the
// built-in Amiri face as fonts/amiri-regular.ttf) unless the interface build
// holds that path; a missing file is left out with a message. Each
// --extra-dir adds every file of DIR whose name ends in SUFFIX under URLDIR
// (the built-in book fonts' regular faces as fonts/STEM-regular.ttf); a
// missing folder is left out with a message.
//
// Writes into --out:
//   assets.bin             every file's brotli stream, concatenated (identical
//                          files share one stream)
//   asset_table_data.cpp   the perfect-hash maps, the script hashes and the
//                          blob, included with .incbin
// Both are rewritten only when their content changes, and the whole run is
// skipped when no input file changed since the last one. Compressed streams are
// cached by content hash in --out/cache, so a changed script does not
// recompress the dictionaries.

import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const SELF = fileURLToPath(import.meta.url);

function parseArgs(argv) {
  const out = { ui: [], placeholder: null, out: null, name: 'embedded_asset_table', extra: [], extraDir: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const v = argv[i + 1];
    if (a === '--ui') { out.ui.push(v); i++; }
    else if (a === '--placeholder') { out.placeholder = v; i++; }
    else if (a === '--out') { out.out = v; i++; }
    else if (a === '--name') { out.name = v; i++; }
    else if (a === '--extra') { out.extra.push(v); i++; }
    else if (a === '--extra-dir') { out.extraDir.push(v); i++; }
    else throw new Error(`unknown argument ${a}`);
  }
  if (!out.placeholder || !out.out) throw new Error('--placeholder and --out are required');
  return out;
}

function listFiles(root) {
  const files = [];
  const walk = (dir, rel) => {
    const entries = fs.readdirSync(dir, { withFileTypes: true });
    for (const e of entries) {
      const abs = path.join(dir, e.name);
      const r = rel ? `${rel}/${e.name}` : e.name;
      let st;
      try { st = fs.statSync(abs); } catch { continue; }
      if (st.isDirectory()) walk(abs, r);
      else if (st.isFile()) files.push({ abs, rel: r, size: st.size, mtime: st.mtimeMs });
    }
  };
  walk(root, '');
  const keyOf = (f) => Buffer.from(`/${f.rel}`, 'utf8');
  files.sort((a, b) => Buffer.compare(keyOf(a), keyOf(b)));
  return files;
}

// ---- SipHash-1-3, 128-bit output ----

const MASK = (1n << 64n) - 1n;
const rotl = (x, b) => ((x << BigInt(b)) | (x >> BigInt(64 - b))) & MASK;

function siphash13_128(k0, k1, bytes) {
  let v0 = k0 ^ 0x736f6d6570736575n;
  let v1 = k1 ^ 0x646f72616e646f6dn;
  let v2 = k0 ^ 0x6c7967656e657261n;
  let v3 = k1 ^ 0x7465646279746573n;
  v1 ^= 0xeen;
  const round = () => {
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16); v3 ^= v2;
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21); v3 ^= v0;
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  const len = bytes.length;
  const full = len - (len % 8);
  for (let i = 0; i < full; i += 8) {
    const m = bytes.readBigUInt64LE(i);
    v3 ^= m; round(); v0 ^= m;
  }
  let b = BigInt(len & 0xff) << 56n;
  for (let i = 0; i < len % 8; i++) b |= BigInt(bytes[full + i]) << BigInt(8 * i);
  v3 ^= b; round(); v0 ^= b;
  v2 ^= 0xeen;
  round(); round(); round();
  const low = v0 ^ v1 ^ v2 ^ v3;
  v1 ^= 0xddn;
  round(); round(); round();
  const high = v0 ^ v1 ^ v2 ^ v3;
  return { low, high };
}

function phfHashes(hashKey, keyBytes) {
  const { low, high } = siphash13_128(0n, hashKey, keyBytes);
  return {
    g: Number((low >> 32n) & 0xffffffffn),
    f1: Number(low & 0xffffffffn),
    f2: Number(high & 0xffffffffn),
  };
}

function slotOf(h, d1, d2, n) {
  return ((Math.imul(h.f1, d1) + d2 + h.f2) >>> 0) % n;
}

// Hash-and-displace: buckets of about five keys, largest first, each given the
// first displacement pair that puts all its keys into free slots.
function tryBuildMap(hashKey, keys) {
  const n = keys.length;
  if (n === 0) return { displacements: [], order: [] };
  const lambda = 5;
  const bucketCount = Math.ceil(n / lambda);
  const hashes = keys.map((k) => phfHashes(hashKey, k));
  const buckets = Array.from({ length: bucketCount }, (_, i) => ({ idx: i, keys: [] }));
  hashes.forEach((h, i) => buckets[h.g % bucketCount].keys.push(i));
  buckets.sort((a, b) => b.keys.length - a.keys.length || a.idx - b.idx);
  const slots = new Array(n).fill(-1);
  const displacements = new Array(bucketCount).fill(null).map(() => [0, 0]);
  for (const bucket of buckets) {
    if (bucket.keys.length === 0) continue;
    let placed = false;
    search: for (let d1 = 0; d1 < n; d1++) {
      for (let d2 = 0; d2 < n; d2++) {
        const taken = [];
        let ok = true;
        for (const k of bucket.keys) {
          const s = slotOf(hashes[k], d1, d2, n);
          if (slots[s] !== -1 || taken.includes(s)) { ok = false; break; }
          taken.push(s);
        }
        if (!ok) continue;
        bucket.keys.forEach((k, i) => { slots[taken[i]] = k; });
        displacements[bucket.idx] = [d1, d2];
        placed = true;
        break search;
      }
    }
    if (!placed) return null;
  }
  return { displacements, order: slots };
}

function buildMaps(assetKeys, pageKeys) {
  // A fixed seed keeps the generated table reproducible.
  let state = 0x9e3779b97f4a7c15n;
  const next = () => {
    state ^= (state << 13n) & MASK;
    state ^= state >> 7n;
    state ^= (state << 17n) & MASK;
    return state & MASK;
  };
  for (let attempt = 0; attempt < 1000; attempt++) {
    const hashKey = next();
    const assets = tryBuildMap(hashKey, assetKeys);
    if (!assets) continue;
    const pages = tryBuildMap(hashKey, pageKeys);
    if (!pages) continue;
    return { hashKey, assets, pages };
  }
  throw new Error('could not find a perfect hash for the asset keys');
}

// ---- Hashes for the policy header ----

const sha256 = (buf) => createHash('sha256').update(buf).digest();
const cspHash = (buf) => `'sha256-${sha256(buf).toString('base64')}'`;

function inlineScripts(htmlBytes) {
  // latin1 keeps every byte as one character, so the hashed text is exactly
  // the bytes between the tags.
  const text = htmlBytes.toString('latin1');
  const out = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  let m;
  while ((m = re.exec(text)) !== null) {
    if (/\bsrc\s*=/i.test(m[1])) continue;
    out.push(Buffer.from(m[2], 'latin1'));
  }
  return out;
}

// ---- Compression ----

function compress(content, cacheDir) {
  const digest = sha256(content).toString('hex');
  const large = content.length > (1 << 20);
  const quality = large ? 9 : 11;
  const cached = path.join(cacheDir, `${digest}.q${quality}.br`);
  if (fs.existsSync(cached)) return fs.readFileSync(cached);
  const params = {
    [zlib.constants.BROTLI_PARAM_QUALITY]: quality,
    [zlib.constants.BROTLI_PARAM_SIZE_HINT]: content.length,
  };
  if (large) params[zlib.constants.BROTLI_PARAM_LGWIN] = 24;
  const stream = zlib.brotliCompressSync(content, { params });
  fs.writeFileSync(`${cached}.tmp`, stream);
  fs.renameSync(`${cached}.tmp`, cached);
  return stream;
}

// ---- C++ output ----

function cString(bytes) {
  let s = '"';
  for (const b of bytes) {
    if (b === 0x22) s += '\\"';
    else if (b === 0x5c) s += '\\\\';
    else if (b === 0x3f) s += '\\?'; // no trigraphs
    else if (b >= 0x20 && b < 0x7f) s += String.fromCharCode(b);
    else s += `\\${b.toString(8).padStart(3, '0')}`;
  }
  return `${s}"`;
}

function writeIfChanged(file, content) {
  try {
    const old = fs.readFileSync(file);
    if (Buffer.compare(old, content) === 0) return false;
  } catch { /* absent */ }
  fs.writeFileSync(`${file}.tmp`, content);
  fs.renameSync(`${file}.tmp`, file);
  return true;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const outDir = path.resolve(args.out);
  const cacheDir = path.join(outDir, 'cache');
  fs.mkdirSync(cacheDir, { recursive: true });

  let source = null;
  for (const dir of args.ui) {
    if (dir && fs.existsSync(path.join(dir, 'index.html'))) { source = path.resolve(dir); break; }
  }
  const usingPlaceholder = source === null;
  if (usingPlaceholder) source = path.resolve(args.placeholder);

  const files = listFiles(source);
  const extras = [...args.extra];
  for (const spec of args.extraDir) {
    const [urlDir, dir, suffix] = spec.split('=');
    if (!urlDir || !dir || !suffix) throw new Error(`bad --extra-dir ${spec}`);
    let names;
    try { names = fs.readdirSync(dir); } catch {
      console.log(`[assets] ${dir} is not installed; /${urlDir}/*${suffix} is left out`);
      continue;
    }
    for (const name of names.filter((n) => n.endsWith(suffix)).sort()) {
      extras.push(`${urlDir.replace(/\/+$/, '')}/${name}=${path.join(dir, name)}`);
    }
  }
  for (const spec of extras) {
    const eq = spec.indexOf('=');
    if (eq <= 0) throw new Error(`bad --extra ${spec}`);
    const rel = spec.slice(0, eq).replace(/^\/+/, '');
    const abs = path.resolve(spec.slice(eq + 1));
    if (files.some((f) => f.rel === rel)) continue;
    let st;
    try { st = fs.statSync(abs); } catch { st = null; }
    if (!st || !st.isFile()) {
      console.log(`[assets] ${abs} is not installed; /${rel} is left out`);
      continue;
    }
    files.push({ abs, rel, size: st.size, mtime: st.mtimeMs });
  }
  {
    const keyOf = (f) => Buffer.from(`/${f.rel}`, 'utf8');
    files.sort((a, b) => Buffer.compare(keyOf(a), keyOf(b)));
  }
  const selfStat = fs.statSync(SELF);
  const fingerprint = JSON.stringify({
    source,
    name: args.name,
    generator: [selfStat.size, selfStat.mtimeMs],
    files: files.map((f) => [f.rel, f.size, f.mtime]),
  });
  const fpFile = path.join(outDir, 'fingerprint.json');
  const blobFile = path.join(outDir, 'assets.bin');
  const cppFile = path.join(outDir, 'asset_table_data.cpp');
  if (fs.existsSync(blobFile) && fs.existsSync(cppFile) && fs.existsSync(fpFile) &&
      fs.readFileSync(fpFile, 'utf8') === fingerprint) {
    return;
  }

  if (!files.some((f) => f.rel === 'index.html')) throw new Error(`${source} has no index.html`);
  if (usingPlaceholder) {
    console.log('[assets] no interface build found; embedding the placeholder boot page');
  }

  const entries = [];
  const streams = new Map(); // content digest -> {offset, size}
  const blobParts = [];
  let blobSize = 0;
  const globalHashes = [];
  const pages = [];
  for (const f of files) {
    const content = fs.readFileSync(f.abs);
    const key = Buffer.from(`/${f.rel}`, 'utf8');
    const digest = sha256(content).toString('hex');
    let where = streams.get(digest);
    if (!where) {
      const stream = compress(content, cacheDir);
      where = { offset: blobSize, size: stream.length };
      blobParts.push(stream);
      blobSize += stream.length;
      streams.set(digest, where);
    }
    if (blobSize > 0xffffffff) throw new Error('asset table exceeds 4 GiB');
    entries.push({ key, offset: where.offset, size: where.size, raw: content.length });
    if (/\.m?js$/.test(f.rel)) globalHashes.push(cspHash(content));
    if (/\.html$/.test(f.rel)) {
      const inline = inlineScripts(content).map(cspHash);
      if (inline.length > 0) pages.push({ key, hashes: inline });
    }
  }

  const { hashKey, assets, pages: pageMap } = buildMaps(
    entries.map((e) => e.key),
    pages.map((p) => p.key),
  );
  const blob = Buffer.concat(blobParts);
  const blobDigest = sha256(blob).toString('hex');

  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(args.name)) throw new Error(`bad --name ${args.name}`);
  const blobSym = `parvel_${args.name}_blob`;
  const L = [];
  L.push('// Generated by src/manifest/tools/generate-assets.mjs at build time. Do not edit.');
  L.push(`// Source: ${source}${usingPlaceholder ? ' (placeholder boot page)' : ''}`);
  L.push(`// Blob: ${blob.length} bytes, sha256 ${blobDigest}`);
  L.push('#include "manifest/asset_table.hpp"');
  L.push('');
  const incPath = blobFile.replace(/\\/g, '\\\\').replace(/"/g, '\\"');
  L.push('__asm__(');
  L.push('    ".section .rodata.parvel_assets,\\"a\\",@progbits\\n"');
  L.push('    ".balign 16\\n"');
  L.push(`    ".globl ${blobSym}\\n"`);
  L.push(`    ".hidden ${blobSym}\\n"`);
  L.push(`    "${blobSym}:\\n"`);
  L.push(`    ".incbin ${cString(Buffer.from(`"${incPath}"`)).slice(1, -1)}\\n"`);
  L.push('    ".byte 0\\n"');
  L.push('    ".previous\\n");');
  L.push('');
  L.push(`extern "C" const unsigned char ${blobSym}[];`);
  L.push('');
  L.push('namespace parvel::manifest {');
  L.push('namespace {');
  L.push('');
  const dispList = (d) => d.map(([a, b]) => `    {${a}u, ${b}u},`).join('\n');
  L.push('constexpr Displacement kDisplacements[] = {');
  L.push(dispList(assets.displacements));
  L.push('};');
  L.push('');
  L.push('constexpr AssetEntry kEntries[] = {');
  for (const idx of assets.order) {
    const e = entries[idx];
    L.push(`    {${cString(e.key)}, ${e.offset}u, ${e.size}u, ${e.raw}u},`);
  }
  L.push('};');
  L.push('');
  const hashArray = (name, list) => {
    L.push(`constexpr CspHash ${name}[] = {`);
    for (const h of list) L.push(`    {HashKind::Script, ${cString(Buffer.from(h))}},`);
    L.push('};');
  };
  if (globalHashes.length > 0) hashArray('kGlobalHashes', globalHashes);
  pages.forEach((p, i) => hashArray(`kPageHashes${i}`, p.hashes));
  if (pages.length > 0) {
    L.push('constexpr Displacement kPageDisplacements[] = {');
    L.push(dispList(pageMap.displacements));
    L.push('};');
    L.push('const PageHashes kPages[] = {');
    for (const idx of pageMap.order) {
      L.push(`    {${cString(pages[idx].key)}, kPageHashes${idx}},`);
    }
    L.push('};');
  }
  L.push('');
  L.push('}  // namespace');
  L.push('');
  L.push(`const AssetTable& ${args.name}() {`);
  L.push('  static const AssetTable table = [] {');
  L.push('    AssetTable t;');
  L.push(`    t.hash_key = ${hashKey}ull;`);
  L.push('    t.displacements = kDisplacements;');
  L.push('    t.entries = kEntries;');
  L.push(`    t.blob = ${blobSym};`);
  L.push(`    t.blob_size = ${blob.length}u;`);
  if (globalHashes.length > 0) L.push('    t.global_hashes = kGlobalHashes;');
  if (pages.length > 0) {
    L.push('    t.page_displacements = kPageDisplacements;');
    L.push('    t.pages = kPages;');
  }
  L.push(`    t.source_dir = ${cString(Buffer.from(source, 'utf8'))};`);
  L.push('    return t;');
  L.push('  }();');
  L.push('  return table;');
  L.push('}');
  L.push('');
  L.push('}  // namespace parvel::manifest');
  L.push('');

  writeIfChanged(blobFile, blob);
  writeIfChanged(cppFile, Buffer.from(L.join('\n'), 'utf8'));
  fs.writeFileSync(fpFile, fingerprint);
  console.log(`[assets] ${entries.length} files from ${source}, ${blob.length} bytes compressed`);
}

try {
  main();
} catch (e) {
  console.error(`[assets] ${e.message}`);
  process.exit(1);
}
