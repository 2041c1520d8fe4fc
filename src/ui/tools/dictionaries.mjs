// Copies the spelling dictionaries from the installed Debian hunspell
// packages into static/dictionaries/<locale>/ (served as
// "/dictionaries/<locale>/<locale>.aff" and ".dic"), with each package's
// copyright file as "LICENSE" and its README, where it ships one, as
// "README.txt". Links are followed. Word lists in a legacy 8-bit encoding are
// converted to UTF-8 (with their SET line rewritten), because the page reads
// every dictionary as UTF-8 text. Nothing here is committed: the set-up
// installs the packages and the interface build runs this copy.
//
//   node tools/dictionaries.mjs [--check]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const DICTIONARY_DIR = join(ui, 'static/dictionaries');
/** What each copied locale came from: {locale: {pkg, mark}} (kept out of the served folder). */
export const DICTIONARY_MANIFEST = join(ui, 'node_modules/.cache/parvel-dictionaries.json');
const HUNSPELL = '/usr/share/hunspell';

/** Locale value → the Debian file stem in /usr/share/hunspell. */
export const DICTIONARY_SOURCES = {
  'en-us': 'en_US',
  'en-gb': 'en_GB',
  'en-ca': 'en_CA',
  'en-au': 'en_AU',
  'es-es': 'es_ES',
  'es-mx': 'es_MX',
  'de-de': 'de_DE',
  'de-ch': 'de_CH',
  'fr-fr': 'fr',
  'it-it': 'it_IT',
  'nl-nl': 'nl',
  'pt-pt': 'pt_PT',
  'sv-se': 'sv_SE',
  'tr-tr': 'tr_TR',
  'nb-no': 'nb_NO',
  'pl-pl': 'pl_PL'
};

/** The TextDecoder label of an affix file's SET line (null: already UTF-8). */
function legacyEncoding(aff) {
  const m = /^SET\s+(\S+)/m.exec(aff.toString('latin1'));
  if (!m) return null;
  const set = m[1].toUpperCase().replace(/^ISO-?/, 'ISO-');
  if (set === 'UTF-8' || set === 'UTF8') return null;
  return set; // ISO-8859-1, ISO-8859-2, …
}

function owningPackage(path) {
  try {
    return execFileSync('dpkg', ['-S', path], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).split(':')[0].trim();
  } catch {
    return null;
  }
}

function readme(pkg) {
  const dir = `/usr/share/doc/${pkg}`;
  if (!existsSync(dir)) return null;
  const name = readdirSync(dir)
    .filter((f) => /^README([._-]|$)/i.test(f) && !/debian/i.test(f))
    .sort()[0];
  if (!name) return null;
  const body = readFileSync(join(dir, name));
  return name.endsWith('.gz') ? gunzipSync(body) : body;
}

function writeIfChanged(path, body) {
  if (existsSync(path)) {
    const old = readFileSync(path);
    if (Buffer.compare(old, Buffer.from(body)) === 0) return false;
  }
  writeFileSync(path, body);
  return true;
}

/** One locale's files, converted as needed. */
export function dictionaryFiles(locale) {
  const stem = DICTIONARY_SOURCES[locale];
  const affPath = realpathSync(join(HUNSPELL, `${stem}.aff`));
  const dicPath = realpathSync(join(HUNSPELL, `${stem}.dic`));
  let aff = readFileSync(affPath);
  let dic = readFileSync(dicPath);
  const enc = legacyEncoding(aff);
  if (enc) {
    const decoder = new TextDecoder(enc.toLowerCase());
    aff = Buffer.from(decoder.decode(aff).replace(/^SET\s+\S+/m, 'SET UTF-8'), 'utf8');
    dic = Buffer.from(decoder.decode(dic), 'utf8');
  }
  const pkg = owningPackage(dicPath);
  const files = { [`${locale}.aff`]: aff, [`${locale}.dic`]: dic };
  if (pkg && existsSync(`/usr/share/doc/${pkg}/copyright`)) files.LICENSE = readFileSync(`/usr/share/doc/${pkg}/copyright`);
  const rd = pkg ? readme(pkg) : null;
  if (rd) files['README.txt'] = rd;
  return { files, pkg, sources: [affPath, dicPath] };
}

/**
 * Brings static/dictionaries up to date; a locale whose Debian files are
 * missing is left out with a warning (the page then records it unavailable).
 * Answers the locales copied.
 */
export function copyDictionaries({ quiet = false } = {}) {
  mkdirSync(DICTIONARY_DIR, { recursive: true });
  const manifest = readManifest();
  const next = {};
  for (const locale of Object.keys(DICTIONARY_SOURCES)) {
    const stem = DICTIONARY_SOURCES[locale];
    const sources = [join(HUNSPELL, `${stem}.aff`), join(HUNSPELL, `${stem}.dic`)];
    const dir = join(DICTIONARY_DIR, locale);
    if (!sources.every((p) => existsSync(p))) {
      if (!quiet) console.warn(`[dictionaries] ${locale}: ${sources[1]} is not installed (see setup/apt)`);
      rmSync(dir, { recursive: true, force: true });
      continue;
    }
    const mark = sources.map((p) => `${realpathSync(p)} ${statSync(p).size} ${statSync(p).mtimeMs}`).join('\n');
    if (manifest[locale]?.mark === mark && existsSync(join(dir, `${locale}.dic`)) && existsSync(join(dir, `${locale}.aff`))) {
      next[locale] = manifest[locale];
      continue;
    }
    const { files, pkg } = dictionaryFiles(locale);
    mkdirSync(dir, { recursive: true });
    for (const f of readdirSync(dir)) if (!(f in files)) rmSync(join(dir, f), { recursive: true, force: true });
    for (const [name, body] of Object.entries(files)) writeIfChanged(join(dir, name), body);
    next[locale] = { pkg, mark };
  }
  mkdirSync(dirname(DICTIONARY_MANIFEST), { recursive: true });
  writeIfChanged(DICTIONARY_MANIFEST, JSON.stringify(next, null, 2));
  return Object.keys(next);
}

/** The copied locales and the Debian package of each. */
export function readManifest() {
  try {
    return JSON.parse(readFileSync(DICTIONARY_MANIFEST, 'utf8'));
  } catch {
    return {};
  }
}

/**
 * Vite plugin: the build copies the dictionaries before it collects the static files.
 * @returns {import('vite').Plugin}
 */
export function dictionariesPlugin() {
  return {
    name: 'parvel-dictionaries',
    apply: 'build',
    buildStart() {
      copyDictionaries();
    }
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const done = copyDictionaries();
  console.log(`[dictionaries] ${done.length} locales in ${DICTIONARY_DIR}`);
}
