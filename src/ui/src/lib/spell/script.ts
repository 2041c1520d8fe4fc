// The script checker: the npm Hunspell-format checker in plain script, with
// a compound check for dictionaries that build words from parts (German),
// and suggestions re-ranked by edit distance.

import Typo from 'typo-js';
import { osaDistance, stripAccents } from './distance';
import type { SpellEngineTag } from './locales';

interface TypoRuleEntry {
  add: string;
  remove?: RegExp | string;
  match?: RegExp;
  continuationClasses?: string[];
}

interface TypoRule {
  type: 'PFX' | 'SFX';
  entries: TypoRuleEntry[];
}

interface TypoInstance {
  rules: Record<string, TypoRule>;
  flags: Record<string, string>;
  dictionaryTable: Map<string, string[][] | null>;
  parseRuleCodes(text: string): string[];
  check(word: string): boolean;
  suggest(word: string, limit?: number): string[];
}

export interface ScriptLocaleChecker {
  engine: SpellEngineTag;
  locale: string;
  check(word: string): boolean;
  suggest(word: string, limit?: number): string[];
}

const COMPOUND_FLAGS = ['COMPOUNDBEGIN', 'COMPOUNDMIDDLE', 'COMPOUNDEND'] as const;

/** Whether an affix file declares all three compound flags. */
export function declaresCompoundFlags(aff: string): boolean {
  return COMPOUND_FLAGS.every((f) => new RegExp(`^${f}\\s+\\S`, 'm').test(aff));
}

/** The word flags of a dictionary entry. */
function entryFlags(typo: TypoInstance, word: string): Set<string> {
  const out = new Set<string>();
  const lists = typo.dictionaryTable.get(word);
  if (lists) for (const l of lists) for (const f of l) out.add(f);
  return out;
}

function applyEntry(word: string, type: 'PFX' | 'SFX', e: TypoRuleEntry): string | null {
  if (e.match && !e.match.test(word)) return null;
  let w = word;
  if (e.remove) w = w.replace(e.remove, '');
  return type === 'SFX' ? w + e.add : e.add + w;
}

/** Affixed forms → the compound flags their continuation classes give them. */
export function buildCompoundIndex(typo: TypoInstance, dic: string): Map<string, Set<string>> {
  const index = new Map<string, Set<string>>();
  const lines = dic.split(/\r?\n/);
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i];
    if (!line || line.startsWith('\t')) continue;
    const token = line.replace(/\s.*$/, '');
    const slash = token.indexOf('/');
    if (slash < 0) continue;
    const word = token.slice(0, slash);
    for (const code of typo.parseRuleCodes(token.slice(slash + 1))) {
      const rule = typo.rules[code];
      if (!rule) continue;
      for (const e of rule.entries) {
        const extra = (e.continuationClasses ?? []).filter((c) => !typo.rules[c]);
        if (extra.length === 0) continue;
        const form = applyEntry(word, rule.type, e);
        if (!form) continue;
        let set = index.get(form);
        if (!set) index.set(form, (set = new Set()));
        for (const c of extra) set.add(c);
      }
    }
  }
  return index;
}

/** The compound check over a loaded checker and its index. */
export function compoundChecker(typo: TypoInstance, index: Map<string, Set<string>>): (word: string) => boolean {
  const begin = typo.flags.COMPOUNDBEGIN;
  const middle = typo.flags.COMPOUNDMIDDLE;
  const end = typo.flags.COMPOUNDEND;
  const n = Number.parseInt(typo.flags.COMPOUNDMIN ?? '', 10);
  const min = Number.isFinite(n) && n > 0 ? n : 3;
  const carries = (part: string, flag: string): boolean => {
    for (const p of part === part.toLowerCase() ? [part] : [part, part.toLowerCase()]) {
      if (entryFlags(typo, p).has(flag) || index.get(p)?.has(flag)) return true;
    }
    return false;
  };
  return (word: string) => {
    const tried = new Set<string>();
    // Whether `text` is a valid rest of a compound (or, first, a whole compound).
    const valid = (text: string, first: boolean): boolean => {
      const key = `${first ? 1 : 0}${text}`;
      if (tried.has(key)) return false;
      tried.add(key);
      for (let i = min; i <= text.length - min; i++) {
        const head = text.slice(0, i);
        const rest = text.slice(i);
        if (!carries(head, first ? begin : middle)) continue;
        if (rest.length >= min && carries(rest, end)) return true;
        if (valid(rest, false)) return true;
      }
      return false;
    };
    return word.length >= 2 * min && valid(word, true);
  };
}

/** Suggestions ranked by accent-free distance, then plain distance, then the checker's own order. */
export function rerankSuggestions(word: string, candidates: string[], limit: number): string[] {
  const bare = stripAccents(word);
  return candidates
    .map((c, i) => ({ c, i, a: osaDistance(bare, stripAccents(c)), p: osaDistance(word, c) }))
    .sort((x, y) => x.a - y.a || x.p - y.p || x.i - y.i)
    .slice(0, limit)
    .map((x) => x.c);
}

/** Creates the script checker of a locale from its two files. */
export function createScriptChecker(locale: string, tag: string, aff: string, dic: string): ScriptLocaleChecker {
  const typo = new (Typo as unknown as new (t: string, a: string, d: string) => TypoInstance)(tag, aff, dic);
  let compound: ((w: string) => boolean) | null = null;
  if (declaresCompoundFlags(aff)) {
    const t0 = performance.now();
    compound = compoundChecker(typo, buildCompoundIndex(typo, dic));
    console.info(`[spellcheck] ${locale}: compound index built in ${Math.round(performance.now() - t0)} ms`);
  }
  return {
    engine: 'script',
    locale,
    check(word) {
      if (word === '') return true;
      return typo.check(word) || (compound !== null && compound(word));
    },
    suggest(word, limit = 5) {
      if (word === '') return [];
      return rerankSuggestions(word, typo.suggest(word, 20), limit);
    }
  };
}
