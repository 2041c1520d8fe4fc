// Loading the checker for the active locales: per-locale cache, the
// WebAssembly checker first and the script checker as fallback, a health
// check before a dictionary is trusted, and up to three locales combined.

import { settings } from '../stores/settings.svelte';
import {
  LOCALE_CANARIES,
  activeSpellLocales,
  dictionaryUrls,
  localeOption,
  type SpellEngineTag
} from './locales';
import { createScriptChecker } from './script';
import { ensureWasmModule, loadWasmDictionary, withPolishRule } from './wasm';
import { personalWords, refreshPersonalWords } from './words';

export interface SpellChecker {
  engine: SpellEngineTag;
  locale: string;
  check(word: string): boolean;
  suggest(word: string, limit?: number): string[];
}

export const ENGINE_RESOLVED_EVENT = 'se:spellcheck-engine-resolved';
export const SETTINGS_CHANGED_EVENT = 'se:spellcheck-settings-changed';

/** The checker that accepts every word and suggests nothing. */
export function unavailableChecker(locale: string): SpellChecker {
  return { engine: 'unavailable', locale, check: () => true, suggest: () => [] };
}

type Fetcher = (url: string) => Promise<{ ok: boolean; status: number; text(): Promise<string> }>;

let fetcher: Fetcher = (url) => fetch(url);
const cache = new Map<string, Promise<SpellChecker>>();
const engines = new Map<string, SpellEngineTag>();

/** Tests: read the dictionaries elsewhere, and forget every load. */
export function resetSpellEngineForTests(f?: Fetcher): void {
  if (f) fetcher = f;
  cache.clear();
  engines.clear();
}

export function spellEngineFor(locale: string): SpellEngineTag | undefined {
  return engines.get(locale);
}

export function onSpellEngineResolved(callback: () => void): () => void {
  const handler = () => callback();
  window.addEventListener(ENGINE_RESOLVED_EVENT, handler);
  return () => window.removeEventListener(ENGINE_RESOLVED_EVENT, handler);
}

export function notifySpellSettingsChanged(): void {
  window.dispatchEvent(new CustomEvent(SETTINGS_CHANGED_EVENT));
}

function recordEngine(locale: string, tag: SpellEngineTag): void {
  engines.set(locale, tag);
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(ENGINE_RESOLVED_EVENT));
}

/** Why a checker cannot be trusted, or null when it passes. */
export function healthProblem(checker: { check(w: string): boolean }, locale: string): string | null {
  const canaries = LOCALE_CANARIES[locale];
  if (!canaries) return null;
  if (canaries.reject.every((w) => checker.check(w))) {
    return `accepts known misspellings (${canaries.reject.join(', ')}) — the checker is reporting every word as correct`;
  }
  if (canaries.accept.every((w) => !checker.check(w))) {
    return `rejects everyday words (${canaries.accept.join(', ')}) — the dictionary loaded but its contents are unusable`;
  }
  return null;
}

function healthChecked(checker: SpellChecker): SpellChecker {
  if (!LOCALE_CANARIES[checker.locale]) {
    console.warn(`[spellcheck] ${checker.locale} ships without a health check`);
    return checker;
  }
  const problem = healthProblem(checker, checker.locale);
  if (!problem) return checker;
  console.error(
    `[spellcheck] ${checker.locale} (${checker.engine} engine) failed its health check: ${problem}. ` +
      'Spell-check is disabled for that locale rather than reporting every word as correct.'
  );
  return unavailableChecker(checker.locale);
}

async function fetchBoth(locale: string) {
  const urls = dictionaryUrls(locale);
  const [aff, dic] = await Promise.all([fetcher(urls.aff), fetcher(urls.dic)]);
  return { aff, dic };
}

async function resolveLocale(locale: string): Promise<SpellChecker> {
  const option = localeOption(locale);
  if (option?.wasm !== false) {
    const wasm = await tryWasm(locale);
    if (wasm) return healthChecked(wasm);
    if (option && option.scriptTag === null) {
      console.warn(`[spellcheck] ${locale} has no script checker; it is not checked until the settings change`);
      return unavailableChecker(locale);
    }
  }
  let tag = option?.scriptTag ?? null;
  if (!tag) {
    console.warn(`[spellcheck] ${locale} has no script checker tag; loading it as en_US`);
    tag = 'en_US';
  }
  const { aff, dic } = await fetchBoth(locale);
  if (!aff.ok || !dic.ok) {
    throw new Error(
      `Spellcheck dictionary fetch failed for ${locale} (aff: ${aff.status}, dic: ${dic.status}) — ` +
        `expected at ${dictionaryUrls(locale).aff} and ${dictionaryUrls(locale).dic}`
    );
  }
  const [affText, dicText] = await Promise.all([aff.text(), dic.text()]);
  return healthChecked(createScriptChecker(locale, tag, affText, dicText));
}

async function tryWasm(locale: string): Promise<SpellChecker | null> {
  try {
    // The files first: without them the module is not worth starting.
    const { aff, dic } = await fetchBoth(locale);
    if (!aff.ok || !dic.ok) {
      console.warn(`[spellcheck-wasm] ${locale}: dictionary fetch failed (aff: ${aff.status}, dic: ${dic.status})`);
      return null;
    }
    if (!(await ensureWasmModule())) return null;
    const [affText, dicText] = await Promise.all([aff.text(), dic.text()]);
    const checker = loadWasmDictionary(locale, affText, dicText);
    if (!checker) return null;
    return locale === 'pl-pl' ? withPolishRule(checker, (w) => personalWords.has(w)) : checker;
  } catch (err) {
    console.warn(`[spellcheck-wasm] ${locale}: could not load:`, err);
    return null;
  }
}

/** One locale's checker, shared by every caller through the cache. */
export function loadLocale(locale: string): Promise<SpellChecker> {
  const cached = cache.get(locale);
  if (cached) return cached;
  const pending = resolveLocale(locale).then(
    (checker) => {
      refreshPersonalWords();
      recordEngine(locale, checker.engine);
      return checker;
    },
    (err) => {
      cache.delete(locale);
      recordEngine(locale, 'unavailable');
      console.error(`[spellcheck] ${locale} could not be loaded:`, err);
      throw err;
    }
  );
  cache.set(locale, pending);
  return pending;
}

/** Several locales in one: a word is wrong only when every locale rejects it. */
export function combineCheckers(checkers: SpellChecker[]): SpellChecker {
  if (checkers.length === 1) return checkers[0];
  const retained = checkers.filter((c) => c.engine !== 'unavailable');
  if (retained.length === 0) return checkers[0];
  if (retained.length === 1) return retained[0];
  return {
    engine: retained[0].engine,
    locale: retained[0].locale,
    check: (word) => retained.some((c) => c.check(word)),
    suggest(word, limit = 5) {
      const lists = retained.map((c) => c.suggest(word, limit));
      const out: string[] = [];
      const longest = Math.max(...lists.map((l) => l.length));
      for (let i = 0; i < longest; i++) {
        for (const l of lists) if (i < l.length && !out.includes(l[i])) out.push(l[i]);
      }
      return out;
    }
  };
}

/** The checker for the active locales of the settings. */
export async function loadSpellChecker(): Promise<SpellChecker> {
  const locales = activeSpellLocales(settings);
  const settled = await Promise.allSettled(locales.map((l) => loadLocale(l)));
  const ok = settled.flatMap((s) => (s.status === 'fulfilled' ? [s.value] : []));
  if (ok.length === 0) return unavailableChecker(locales[0]);
  return combineCheckers(ok);
}
