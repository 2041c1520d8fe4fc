// The credits of the About section, drawn from what the build ships: the
// interface's runtime npm packages and the engine host's packages (licences
// from their lockfiles), the spelling dictionaries (licence from their
// Debian copyright files), the built-in fonts, and the Debian libraries the
// program links. Served to the page as the module "virtual:parvel-credits".
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readManifest } from './dictionaries.mjs';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const repo = resolve(ui, '../..');

/** npm packages whose code the interface's bundle carries. */
export const UI_RUNTIME_PACKAGES = [
  'svelte',
  '@sveltejs/kit',
  'devalue',
  'esm-env',
  'clsx',
  // The guided tour's highlight and popovers.
  'driver.js',
  // The binder's virtualised tree.
  'virtua',
  // The outliner's card drag.
  'svelte-dnd-action',
  // The codex's category icons.
  '@lucide/svelte',
  // The editor: the framework, its extensions and ProseMirror beneath them.
  '@tiptap/core',
  '@tiptap/extension-blockquote',
  '@tiptap/extension-bold',
  '@tiptap/extension-document',
  '@tiptap/extension-hard-break',
  '@tiptap/extension-horizontal-rule',
  '@tiptap/extension-italic',
  '@tiptap/extension-list',
  '@tiptap/extension-paragraph',
  '@tiptap/extension-strike',
  '@tiptap/extension-text',
  '@tiptap/extension-underline',
  '@tiptap/extensions',
  '@tiptap/extension-collaboration',
  '@tiptap/y-tiptap',
  'orderedmap',
  'prosemirror-commands',
  'prosemirror-dropcursor',
  'prosemirror-gapcursor',
  'prosemirror-history',
  'prosemirror-keymap',
  'prosemirror-model',
  'prosemirror-schema-list',
  'prosemirror-state',
  'prosemirror-transform',
  'prosemirror-view',
  // The per-document shared copies and their undo histories.
  'yjs',
  'lib0',
  'y-protocols',
  'rope-sequence',
  'w3c-keyname',
  // The tonal palettes of custom themes.
  '@material/material-color-utilities',
  // Spell-checking: the WebAssembly checker (its module glue only) and the script checker.
  'hunspell-asm',
  'typo-js'
];

/** Debian packages the build uses but the program does not link. */
const NOT_LINKED = new Set(['libbenchmark-dev', 'libclang-rt-dev', 'libgmock-dev', 'libgtest-dev']);

/** The fonts under the Apache 2.0 licence; every other built-in font is under the SIL Open Font License 1.1. */
const APACHE_FONTS = new Set(['Tinos']);

/** Where the shipped packages of the last build are recorded (for the credits test). */
export const SHIPPED_FILE = join(ui, 'node_modules/.cache/parvel-ui-shipped-packages.json');

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

function lockPackages(lockPath) {
  if (!existsSync(lockPath)) return {};
  return readJson(lockPath).packages ?? {};
}

function npmEntry(name, info) {
  return {
    name,
    license: info?.license ?? 'UNKNOWN',
    version: info?.version ?? '',
    link: `https://www.npmjs.com/package/${name}`
  };
}

/** The first licence of a Debian copyright file's main paragraph. */
export function debianLicense(copyrightText) {
  if (/^Format:/m.test(copyrightText)) {
    const paragraphs = copyrightText.split(/\n\s*\n/);
    const main = paragraphs.find((p) => /^Files:\s*\*\s*$/m.test(p)) ?? copyrightText;
    const m = /^License:\s*(.+)$/m.exec(main) ?? /^License:\s*(.+)$/m.exec(copyrightText);
    if (m) return m[1].trim();
  }
  // Files written before the machine-readable format: the licence by its wording.
  const known = [
    [/Apache License,?\s+Version 2\.0/i, 'Apache-2.0'],
    [/Redistribution and use in source and binary forms[\s\S]*(Neither the name|names of (its|the) (authors|contributors))/i, 'BSD-3-Clause'],
    [/Redistribution and use in source and binary forms/i, 'BSD-2-Clause'],
    [/Permission is hereby granted, free of charge/i, 'MIT'],
    [/GNU Lesser General Public\s+License/i, 'LGPL'],
    [/GNU (Library )?General Public\s+License/i, 'GPL']
  ];
  for (const [re, id] of known) if (re.test(copyrightText)) return id;
  return 'See copyright file';
}

function debianCopyright(pkg) {
  const path = `/usr/share/doc/${pkg}/copyright`;
  return existsSync(path) ? readFileSync(path, 'utf8') : null;
}

function aptPackages() {
  const dir = join(repo, 'setup/apt');
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .filter((f) => f.endsWith('.txt'))
    .flatMap((f) => readFileSync(join(dir, f), 'utf8').split('\n'))
    .map((l) => l.replace(/#.*/, '').trim())
    .flatMap((l) => l.split(/\s+/))
    .filter((p) => p !== '');
}

function owningPackage(path) {
  try {
    const out = execFileSync('dpkg', ['-S', realpathSync(path)], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    return out.split(':')[0].trim() || null;
  } catch {
    return null;
  }
}

function dictionaryEntries() {
  const dir = join(ui, 'static/dictionaries');
  if (!existsSync(dir)) return [];
  const out = [];
  let inside = [];
  const copied = readManifest();
  for (const locale of readdirSync(dir).sort()) {
    const dic = join(dir, locale, `${locale}.dic`);
    if (!existsSync(dic)) continue;
    const pkg = copied[locale]?.pkg ?? owningPackage(dic);
    const text = pkg ? debianCopyright(pkg) : null;
    if (text) out.push({ name: `Dictionary ${locale} (${pkg})`, license: debianLicense(text), link: `https://packages.debian.org/${pkg}` });
    else inside.push(locale);
  }
  if (inside.length > 0) {
    out.push({ name: `Dictionaries ${inside.join(', ')}`, license: 'See licence files', notice: 'Each carries its licence file inside the application.' });
  }
  return out;
}

function fontEntries() {
  const script = join(repo, 'setup/fonts/install_fonts.py');
  if (!existsSync(script)) return [];
  const fonts = [...readFileSync(script, 'utf8').matchAll(/^\s*\("[a-z0-9]+", "([^"]+)", "([^"]+)"\),$/gm)].map((m) => ({
    name: m[1],
    source: m[2]
  }));
  // Fonts taken from Debian carry the licence of their Debian package.
  const debian = fonts.filter((f) => f.source === 'debian');
  const npm = fonts.filter((f) => f.source !== 'debian');
  const ofl = npm.filter((f) => !APACHE_FONTS.has(f.name)).map((f) => f.name).sort();
  const apache = npm.filter((f) => APACHE_FONTS.has(f.name)).map((f) => f.name).sort();
  const out = [];
  if (ofl.length) out.push({ name: ofl.join(', '), license: 'OFL-1.1', link: 'https://openfontlicense.org' });
  for (const n of apache) out.push({ name: n, license: 'Apache-2.0', link: 'https://www.apache.org/licenses/LICENSE-2.0' });
  for (const f of debian) {
    const pkg = `fonts-${f.name.toLowerCase().replace(/[^a-z0-9]+/g, '')}`;
    const text = debianCopyright(pkg);
    out.push({ name: f.name, license: text ? debianLicense(text) : 'OFL-1.1', link: `https://packages.debian.org/${pkg}` });
  }
  return out;
}

function libraryEntries() {
  const seen = new Set();
  const out = [];
  for (const pkg of aptPackages()) {
    if (!pkg.endsWith('-dev') || NOT_LINKED.has(pkg) || seen.has(pkg)) continue;
    seen.add(pkg);
    const text = debianCopyright(pkg);
    if (!text) continue;
    const upstream = /^Upstream-Name:\s*(.+)$/m.exec(text)?.[1]?.trim();
    out.push({ name: upstream || pkg.replace(/-dev$/, ''), license: debianLicense(text), link: `https://packages.debian.org/${pkg}` });
  }
  return out.sort((a, b) => a.name.localeCompare(b.name));
}

/** The credit groups, in the order the About section shows them. */
export function collectCredits() {
  const uiLock = lockPackages(join(ui, 'package-lock.json'));
  const hostLock = lockPackages(join(repo, 'src/typst_engine/host/package-lock.json'));
  const interfacePackages = UI_RUNTIME_PACKAGES.map((n) => npmEntry(n, uiLock[`node_modules/${n}`]));
  const hostDir = join(repo, 'src/typst_engine/host');
  const hostInstalled = existsSync(join(hostDir, 'node_modules'));
  // Optional packages for other platforms are not installed, and so not shipped.
  const hostPackages = Object.entries(hostLock)
    .filter(([path, info]) => path.startsWith('node_modules/') && !info.dev)
    .filter(([path]) => !hostInstalled || existsSync(join(hostDir, path)))
    .map(([path, info]) => npmEntry(path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length), info));
  const libs = libraryEntries();
  const inGroup = (re) => libs.filter((l) => re.test(l.name));
  const spelling = inGroup(/hunspell|nuspell/i);
  const images = inGroup(/vips|freetype|qpdf|md4c|xml|expat|hyphen|icu/i);
  const storage = inGroup(/sqlite|zip|zlib|zstd|brotli|rapidjson/i);
  const system = libs.filter((l) => ![...spelling, ...images, ...storage].includes(l));
  return [
    { id: 'spelling', label: 'Spell checking', entries: spelling },
    { id: 'dictionaries', label: 'Spelling dictionaries', entries: dictionaryEntries() },
    { id: 'interface', label: 'Application framework and interface', entries: interfacePackages },
    { id: 'export', label: 'Compiling and export', entries: hostPackages },
    { id: 'fonts', label: 'Fonts that come with Parvel', entries: fontEntries() },
    { id: 'processing', label: 'Font, image and text processing', entries: images },
    { id: 'storage', label: 'Storage', entries: storage },
    { id: 'system', label: 'System and networking', entries: system }
  ].filter((g) => g.entries.length > 0);
}

/** The npm package a bundled module comes from, or null. */
export function packageOfModule(id) {
  const at = id.lastIndexOf('/node_modules/');
  if (at < 0) return null;
  const rest = id.slice(at + '/node_modules/'.length).split('/');
  return rest[0].startsWith('@') ? `${rest[0]}/${rest[1]}` : rest[0];
}

/** Vite plugin: the credits module, and a record of the packages the client bundle carries. */
export function creditsPlugin() {
  const virtualId = 'virtual:parvel-credits';
  return {
    name: 'parvel-credits',
    resolveId(id) {
      return id === virtualId ? `\0${virtualId}` : null;
    },
    load(id) {
      return id === `\0${virtualId}` ? `export default ${JSON.stringify(collectCredits())};` : null;
    },
    generateBundle(_options, bundle) {
      if (this.environment?.name && this.environment.name !== 'client') return;
      const shipped = new Set();
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue;
        for (const [moduleId, info] of Object.entries(chunk.modules)) {
          const name = packageOfModule(moduleId.replace(/\\/g, '/'));
          if (name && info.renderedLength > 0) shipped.add(name);
        }
      }
      if (shipped.size === 0) return;
      mkdirSync(dirname(SHIPPED_FILE), { recursive: true });
      writeFileSync(SHIPPED_FILE, JSON.stringify([...shipped].sort(), null, 2));
    }
  };
}
