// The spell-check engines over the dictionaries the build ships, checked
// against Debian's own hunspell on the same files.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { LOCALE_CANARIES, dictionaryUrls, spellLocaleOptions } from '../../src/lib/spell/locales';
import { createScriptChecker } from '../../src/lib/spell/script';
import { ensureWasmModule, loadWasmDictionary, resetWasmForTests, withPolishRule } from '../../src/lib/spell/wasm';

const STATIC = resolve(process.cwd(), 'static');
const read = (url: string) => readFileSync(join(STATIC, url), 'utf8');
const files = (locale: string) => {
  const u = dictionaryUrls(locale);
  return { aff: read(u.aff), dic: read(u.dic) };
};

/** Debian's checker on the shipped files: the words it rejects. */
function hunspellRejects(locale: string, words: string[]): string[] {
  const base = join(STATIC, 'dictionaries', locale, locale);
  const out = execFileSync('hunspell', ['-d', base, '-l', '-i', 'UTF-8'], { input: words.join('\n') + '\n', encoding: 'utf8' });
  return out.split('\n').filter((l) => l !== '');
}

const scripts = new Map<string, ReturnType<typeof createScriptChecker>>();
function script(locale: string) {
  let c = scripts.get(locale);
  if (!c) {
    const { aff, dic } = files(locale);
    c = createScriptChecker(locale, spellLocaleOptions.find((o) => o.value === locale)!.scriptTag!, aff, dic);
    scripts.set(locale, c);
  }
  return c;
}
// Long loads block the worker; answering the runner's pending messages first keeps it from timing out.
const breathe = () => new Promise((r) => setTimeout(r, 400));

const EXTRA_ACCEPT: Record<string, string[]> = { 'pl-pl': ['pisać', 'żółw'], 'nb-no': ['blåbær'] };

describe('shipped dictionaries', () => {
  beforeAll(async () => {
    expect(existsSync(join(STATIC, 'dictionaries/en-us/en-us.dic')), 'run the interface build (tools/dictionaries.mjs)').toBe(true);
    resetWasmForTests();
    expect(await ensureWasmModule()).toBe(true);
  }, 30000);

  it.each(spellLocaleOptions.map((o) => [o.value, o] as const))(
    '%s: canaries pass with each engine the table assigns, as with hunspell',
    async (locale, option) => {
      const { aff, dic } = files(locale);
      const canaries = LOCALE_CANARIES[locale];
      const accept = [...canaries.accept, ...(EXTRA_ACCEPT[locale] ?? [])];
      // the reference checker agrees on the packaged files
      expect(hunspellRejects(locale, [...accept, ...canaries.reject]).sort()).toEqual([...canaries.reject].sort());
      const engines = [];
      await breathe();
      if (option.wasm) {
        const c = loadWasmDictionary(locale, aff, dic)!;
        expect(c, `${locale} loads into the module`).not.toBeNull();
        engines.push(locale === 'pl-pl' ? withPolishRule(c, () => false) : c);
      }
      await breathe();
      if (option.scriptTag) engines.push(script(locale));
      for (const c of engines) {
        for (const w of accept) expect(c.check(w), `${c.engine} accepts ${w}`).toBe(true);
        for (const w of canaries.reject) expect(c.check(w), `${c.engine} rejects ${w}`).toBe(false);
      }
    },
    // the script checker expands the Polish word list in one go: slow on a busy machine
    240000
  );

  it('de-de compounds pass the script checker, Polish inflected names the WebAssembly one', async () => {
    await breathe();
    const de = script('de-de');
    expect(de.check('Haustür')).toBe(true);
    expect(de.check('Haustürschlüssel')).toBe(true);
    expect(de.check('Haustürxyz')).toBe(false);
    const pl = files('pl-pl');
    const polish = withPolishRule(loadWasmDictionary('pl-pl', pl.aff, pl.dic)!, (w) => w === 'Kaleth');
    expect(polish.check("Kaleth'owi")).toBe(true);
    expect(polish.check("Kaleth'xyz")).toBe(false);
    expect(polish.check("Qwrtz'owi")).toBe(false);
  }, 60000);

  it('script suggestions put the accent-free nearest first', async () => {
    await breathe();
    expect(script('fr-fr').suggest('ecrire', 5)[0]).toBe('écrire');
  }, 60000);
});
