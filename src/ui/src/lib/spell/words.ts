// The personal and ignored words, and the word rules shared by every
// editor: accepting a word, suggestions, and reading pasted word lists.

import { api } from '../client/api';
import { settings } from '../stores/settings.svelte';
import { osaDistance } from './distance';

type Shape = 'lower' | 'title' | 'upper' | 'mixed';

function shapeOf(text: string): Shape {
  const lower = text.toLowerCase();
  if (text === lower) return 'lower';
  if (text === text.toUpperCase()) return 'upper';
  const first = String.fromCodePoint(text.codePointAt(0)!);
  if (text === first.toUpperCase() + text.slice(first.length).toLowerCase()) return 'title';
  return 'mixed';
}

const RANK: Record<Shape, number> = { lower: 0, title: 1, upper: 2, mixed: -1 };

function normaliseApostrophes(word: string): string {
  return word.replace(/[‘’]/g, "'");
}

/** Exact word forms, with the forms that share a lower-case form. */
export class PersonalWordSet {
  private exact = new Set<string>();
  private byLower = new Map<string, string[]>();
  /** In the order they were added. */
  readonly words: string[] = [];
  /** Rises with every change, so that answers drawn from the set can be kept until it changes. */
  version = 0;

  add(word: string): void {
    const w = normaliseApostrophes(word).trim();
    if (w === '' || this.exact.has(w)) return;
    this.version++;
    this.exact.add(w);
    this.words.push(w);
    const key = w.toLowerCase();
    const list = this.byLower.get(key);
    if (list) list.push(w);
    else this.byLower.set(key, [w]);
  }

  clear(): void {
    this.version++;
    this.exact.clear();
    this.byLower.clear();
    this.words.length = 0;
  }

  fill(words: readonly string[]): void {
    this.clear();
    for (const w of words) if (typeof w === 'string') this.add(w);
  }

  /** Whether a stored form covers the word: exactly, or as a capitalised or upper-case form of it. */
  has(word: string): boolean {
    const w = normaliseApostrophes(word);
    if (this.exact.has(w)) return true;
    const stored = this.byLower.get(w.toLowerCase());
    if (!stored) return false;
    const ws = shapeOf(w);
    if (ws === 'mixed') return false;
    return stored.some((s) => {
      const ss = shapeOf(s);
      return ss !== 'mixed' && RANK[ws] >= RANK[ss];
    });
  }

  get size(): number {
    return this.words.length;
  }
}

/** The user's own words (from the settings' `custom_dictionary`). */
export const personalWords = new PersonalWordSet();
/** Words ignored from the context menu until the page is loaded again. */
export const ignoredWords = new PersonalWordSet();
/** The words of the codex names the page's editors mark as mentions (none while mentions are off). */
export const codexWords = new PersonalWordSet();

const NAME_WORD = /[\p{L}\p{M}]+(?:['’][\p{L}\p{M}]+)*/gu;

/** The codex words become the words of these names (as the spelling scan reads words). */
export function setCodexWords(names: readonly string[]): void {
  const words = names.flatMap((n) => n.match(NAME_WORD) ?? []);
  if (words.length === codexWords.size && words.every((w) => codexWords.has(w))) return;
  codexWords.fill(words);
}

/** Refills the personal words from the settings. */
export function refreshPersonalWords(): void {
  const list = settings.custom_dictionary;
  personalWords.fill(Array.isArray(list) ? (list as string[]) : []);
}

export interface WordChecker {
  check(word: string): boolean;
  suggest(word: string, limit?: number): string[];
}

const ROMAN = /^(?=[MDCLXVI]{2})M{0,3}(?:CM|CD|D?C{0,3})(?:XC|XL|L?X{0,3})(?:IX|IV|V?I{0,3})$/;

export function checkWord(checker: WordChecker, word: string): boolean {
  const w = word.normalize('NFC');
  if (personalWords.has(w) || ignoredWords.has(w) || codexWords.has(w) || ROMAN.test(w)) return true;
  return verdictOf(checker, w);
}

// A checker's answer for a word never changes, and a writer's text repeats
// its words: each keystroke checks its block's words again, so the answers
// are kept per checker (dropped all at once past a bound).
const VERDICTS_KEPT = 50_000;
const verdicts = new WeakMap<WordChecker, Map<string, boolean>>();

function verdictOf(checker: WordChecker, w: string): boolean {
  let known = verdicts.get(checker);
  if (!known) verdicts.set(checker, (known = new Map()));
  const kept = known.get(w);
  if (kept !== undefined) return kept;
  const ok = checker.check(w);
  if (known.size >= VERDICTS_KEPT) known.clear();
  known.set(w, ok);
  return ok;
}

/** At most 5 suggestions: close personal words first, then the checker's. */
export function suggestWords(checker: WordChecker, word: string): string[] {
  const w = word.normalize('NFC');
  const allowed = w.length <= 4 ? 1 : 2;
  const lower = w.toLowerCase();
  const personal = personalWords.words
    .filter((p) => Math.abs(p.length - w.length) <= allowed)
    .map((p, i) => ({ p, i, d: osaDistance(p.toLowerCase(), lower) }))
    .filter((x) => x.d > 0 && x.d <= allowed)
    .sort((a, b) => a.d - b.d || a.i - b.i)
    .slice(0, 2)
    .map((x) => x.p);
  const out: string[] = [];
  for (const s of [...personal, ...checker.suggest(w, 5)]) if (!out.includes(s)) out.push(s);
  return out.slice(0, 5);
}

const LIST_MARKER = /^(?:[-*•–—+]|\d+[.)])(?=\s)/u;

/** The words of a pasted list or an imported word-list file, in order, once each. */
export function parseWordList(text: string): string[] {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  if (lines.length > 1 && /^\s*\d+\s*$/.test(lines[0])) lines.shift();
  const out: string[] = [];
  const seen = new Set<string>();
  for (const raw of lines) {
    const line = raw.trim().replace(LIST_MARKER, '').trim();
    if (line === '' || line.startsWith('#')) continue;
    const pieces = line.split(/[,;]/);
    const candidates =
      pieces.length > 1 && !pieces.some((p) => /\s/.test(p.trim())) ? pieces : [line.split(/\s+/)[0]];
    for (const c of candidates) {
      const word = normaliseApostrophes(c)
        .replace(/\/.*$/s, '')
        .replace(/^[^\p{L}\p{M}\p{N}]+/u, '')
        .replace(/[^\p{L}\p{M}\p{N}']+$/u, '');
      if (word === '' || !/[\p{L}\p{M}]/u.test(word) || seen.has(word)) continue;
      seen.add(word);
      out.push(word);
    }
  }
  return out;
}

function storeList(list: unknown): string[] {
  const words = Array.isArray(list) ? (list as string[]) : [];
  settings.custom_dictionary = words;
  refreshPersonalWords();
  return words;
}

export async function addToDictionary(word: string): Promise<void> {
  storeList(await api.addToDictionary(word));
}

/** Adds words; answers how many were new. */
export async function addWordsToDictionary(words: string[]): Promise<number> {
  const before = Array.isArray(settings.custom_dictionary) ? (settings.custom_dictionary as string[]).length : 0;
  const after = storeList(await api.addWordsToDictionary(words));
  return after.length - before;
}

export async function removeWordsFromDictionary(words: string[]): Promise<void> {
  storeList(await api.removeWordsFromDictionary(words));
}

export function ignoreWord(word: string): void {
  ignoredWords.add(word);
}

/** The status line after adding the words found in a paste or a file. */
export function addedWordsText(added: number, found: number): string {
  const fmt = (n: number) => n.toLocaleString();
  if (added === 0) {
    return found === 1 ? 'That word was already in your dictionary.' : `All ${fmt(found)} words were already in your dictionary.`;
  }
  if (added < found) return `Added ${fmt(added)} words. ${fmt(found - added)} were already there.`;
  return added === 1 ? `Added ${fmt(added)} word.` : `Added ${fmt(added)} words.`;
}
