// The spelling rules around the engines: active locales, combining,
// health checks, faults, personal words, suggestions and word lists.

import { afterEach, describe, expect, it } from 'vitest';
import { combineCheckers, healthProblem, type SpellChecker } from '../../src/lib/spell/engine';
import { activeSpellLocales } from '../../src/lib/spell/locales';
import { ensureWasmModule, loadWasmDictionary, resetWasmForTests } from '../../src/lib/spell/wasm';
import { PersonalWordSet, addedWordsText, checkWord, parseWordList, personalWords, suggestWords } from '../../src/lib/spell/words';

const fake = (locale: string, accepts: string[], suggestions: string[] = []): SpellChecker => ({
  engine: 'wasm',
  locale,
  check: (w) => accepts.includes(w),
  suggest: () => suggestions
});

describe('the engine around the checkers', () => {
  afterEach(() => resetWasmForTests());

  it('activeSpellLocales keeps three without repeats and falls back to en-us', () => {
    expect(activeSpellLocales({ spellcheck_locales: ['de-de', 'de-de', 'en-us', 'fr-fr', 'it-it'] })).toEqual(['de-de', 'en-us', 'fr-fr']);
    expect(activeSpellLocales({ spellcheck_locales: [], spellcheck_locale: 'fr-fr' })).toEqual(['fr-fr']);
    expect(activeSpellLocales({})).toEqual(['en-us']);
  });

  it('reads the bare languages earlier set-ups stored as the shipped locale of that language', () => {
    expect(activeSpellLocales({ spellcheck_locales: ['fr', 'de', 'nb'] })).toEqual(['fr-fr', 'de-de', 'nb-no']);
    expect(activeSpellLocales({ spellcheck_locales: ['sv', 'sv-se', 'pl'] })).toEqual(['sv-se', 'pl-pl']);
    expect(activeSpellLocales({ spellcheck_locales: [''], spellcheck_locale: 'it' })).toEqual(['it-it']);
    // nothing shipped for these: kept, so the settings can say so
    expect(activeSpellLocales({ spellcheck_locales: ['ru', 'pt-br'] })).toEqual(['ru', 'pt-br']);
  });

  it('combines locales: accepted by any, suggestions in turns', () => {
    const c = combineCheckers([fake('en-us', ['house'], ['a', 'b']), fake('de-de', ['Haus'], ['c'])]);
    expect(c.check('Haus')).toBe(true);
    expect(c.check('Hauz')).toBe(false);
    expect(c.suggest('x', 5)).toEqual(['a', 'c', 'b']);
    const off: SpellChecker = { engine: 'unavailable', locale: 'fr-fr', check: () => true, suggest: () => [] };
    expect(combineCheckers([off, fake('en-us', [])]).check('zz')).toBe(false);
  });

  it('health check: accepting every misspelling fails, accepting one passes', () => {
    expect(healthProblem(fake('en-us', ['house', 'writing', 'definately', 'qwrtzxk']), 'en-us')).toBe(
      'accepts known misspellings (definately, qwrtzxk) — the checker is reporting every word as correct'
    );
    expect(healthProblem(fake('en-us', ['house', 'writing', 'definately']), 'en-us')).toBeNull();
    expect(healthProblem(fake('en-us', []), 'en-us')).toMatch(/^rejects everyday words \(house, writing\)/);
  });

  it('after 25 faults every check of the module answers accepted', async () => {
    let throwing = false;
    resetWasmForTests(async () => ({
      version: 'test',
      lastError: () => '',
      load: () => 0,
      check: (_h, w) => {
        if (throwing) throw new Error('trap');
        return w === 'house';
      },
      suggest: () => ['house']
    }));
    expect(await ensureWasmModule()).toBe(true);
    const c = loadWasmDictionary('en-us', 'SET UTF-8', '1\nhouse')!;
    expect(c.check('hosue')).toBe(false);
    throwing = true;
    for (let i = 0; i < 25; i++) expect(c.check('hosue')).toBe(true);
    throwing = false;
    expect(c.check('hosue')).toBe(true);
    expect(c.suggest('hosue')).toEqual([]);
    expect(loadWasmDictionary('de-de', 'x', '1\nHaus')).toBeNull();
  });
});

describe('personal words and word rules', () => {
  afterEach(() => personalWords.clear());
  const none = fake('en-us', []);

  it('Roman numerals, and personal words by shape', () => {
    for (const [w, ok] of [['XIV', true], ['MCMXC', true], ['IIII', false], ['vi', false]] as const) expect(checkWord(none, w), w).toBe(ok);
    const set = new PersonalWordSet();
    set.add('kaleth');
    expect(['kaleth', 'Kaleth', 'KALETH'].map((w) => set.has(w))).toEqual([true, true, true]);
    set.fill(['Kaleth', 'NASA', 'McKay', 'don’t']);
    expect(['Kaleth', 'KALETH', 'kaleth', 'nasa', 'Nasa', 'MCKAY', "don't"].map((w) => set.has(w))).toEqual([
      true, true, false, false, false, false, true
    ]);
  });

  it('suggestions put a near personal word first', () => {
    personalWords.fill(['Kaleth']);
    expect(suggestWords(fake('en-us', [], ['Kalahari', 'Kaleth']), 'Kaleht')).toEqual(['Kaleth', 'Kalahari']);
  });

  it('parseWordList reads counts, flags, markers, comments and lists', () => {
    expect(parseWordList('12\nkaleth/S\n- vorn, thessaly\n# a comment\nthessaly\n')).toEqual(['kaleth', 'vorn', 'thessaly']);
    expect(addedWordsText(0, 1)).toBe('That word was already in your dictionary.');
    expect([addedWordsText(2, 5), addedWordsText(1, 1)]).toEqual(['Added 2 words. 3 were already there.', 'Added 1 word.']);
    expect(parseWordList('\uFEFF1. Anwen’s\r\n* (Brynmor)\nthe quick brown\n42')).toEqual(["Anwen's", 'Brynmor', 'the']);
  });
});
