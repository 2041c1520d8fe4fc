// Finding codex names in text, and ranking codex entries for a query.

import { escapeRegExp } from '../text/regexp';

export interface CodexEntryLike {
  id: string;
  entry_type?: string;
  name: string;
  aliases?: string | null;
  fields?: string | null;
  updated_at?: string | null;
}

export interface CodexMatch {
  entryId: string;
  from: number;
  to: number;
  term: string;
}

export interface CodexNameMatcher {
  empty: boolean;
  scan(text: string): CodexMatch[] | null;
}

function parseJson<T>(text: unknown, fallback: T, ok: (v: unknown) => boolean): T {
  if (typeof text !== 'string') return fallback;
  try {
    const v = JSON.parse(text);
    return ok(v) ? (v as T) : fallback;
  } catch {
    return fallback;
  }
}

export function entryAliases(e: CodexEntryLike): string[] {
  return parseJson<unknown[]>(e.aliases, [], Array.isArray).filter((a): a is string => typeof a === 'string');
}

export function entryFields(e: CodexEntryLike): Record<string, string> {
  return parseJson<Record<string, string>>(e.fields, {}, (v) => typeof v === 'object' && v !== null && !Array.isArray(v));
}

const WORDISH = /[\p{L}\p{N}_]/u;

/** The character (a whole code point) ending just before `at`. */
function charBefore(text: string, at: number): string {
  if (at <= 0) return '';
  const low = text.charCodeAt(at - 1);
  if (low >= 0xdc00 && low <= 0xdfff && at >= 2) return text.slice(at - 2, at);
  return text[at - 1];
}

function charAt(text: string, at: number): string {
  if (at >= text.length) return '';
  return String.fromCodePoint(text.codePointAt(at)!);
}

export function buildCodexNameMatcher(entries: readonly CodexEntryLike[]): CodexNameMatcher {
  interface Term {
    entryId: string;
    text: string;
    sensitive: boolean;
  }
  const terms: Term[] = [];
  const exact = new Map<string, string>();
  const folded = new Map<string, string>();
  const notNames = new Map<string, string[]>();
  for (const e of entries) {
    const fields = entryFields(e);
    const sensitive = fields.match_case === 'true';
    notNames.set(
      e.id,
      (fields.not_names ?? '')
        .split(/[\n,]/)
        .map((p) => p.trim().toLowerCase())
        .filter((p) => p !== '')
    );
    for (const raw of [e.name, ...entryAliases(e)]) {
      const text = (raw ?? '').trim();
      if ([...text].length < 2) continue;
      const map = sensitive ? exact : folded;
      const key = sensitive ? text : text.toLowerCase();
      if (map.has(key)) continue;
      map.set(key, e.id);
      terms.push({ entryId: e.id, text, sensitive });
    }
  }
  terms.sort((a, b) => b.text.length - a.text.length);
  const pattern = (list: Term[], flags: string): RegExp | null => {
    if (list.length === 0) return null;
    try {
      return new RegExp(list.map((t) => escapeRegExp(t.text)).join('|'), flags);
    } catch {
      return null;
    }
  };
  const sensitiveRe = pattern(terms.filter((t) => t.sensitive), 'gu');
  const foldedRe = pattern(terms.filter((t) => !t.sensitive), 'giu');

  return {
    empty: terms.length === 0,
    scan(text) {
      const found: CodexMatch[] = [];
      for (const [re, map, fold] of [
        [sensitiveRe, exact, false],
        [foldedRe, folded, true]
      ] as const) {
        if (!re) continue;
        re.lastIndex = 0;
        let m: RegExpExecArray | null;
        while ((m = re.exec(text)) !== null) {
          const s = m.index;
          const e = s + m[0].length;
          if (m[0] === '') {
            re.lastIndex = s + 1;
            continue;
          }
          if (WORDISH.test(charBefore(text, s)) || WORDISH.test(charAt(text, e))) {
            re.lastIndex = s + 1;
            continue;
          }
          const id = map.get(fold ? m[0].toLowerCase() : m[0]);
          if (id) found.push({ entryId: id, from: s, to: e, term: m[0] });
        }
      }
      if (found.length === 0) return null;
      found.sort((a, b) => a.from - b.from || b.to - b.from - (a.to - a.from));
      const lower = text.toLowerCase();
      const kept: CodexMatch[] = [];
      let end = -1;
      for (const m of found) {
        const phrases = notNames.get(m.entryId) ?? [];
        const inside = phrases.some((p) => {
          let i = lower.indexOf(p);
          while (i >= 0 && i <= m.from) {
            if (i + p.length >= m.to) return true;
            i = lower.indexOf(p, i + 1);
          }
          return false;
        });
        if (inside || m.from < end) continue;
        kept.push(m);
        end = m.to;
      }
      return kept;
    }
  };
}

function time(t: unknown): number {
  const n = typeof t === 'string' ? Date.parse(t.includes('T') || t.endsWith('Z') ? t : t.replace(' ', 'T') + 'Z') : NaN;
  return Number.isFinite(n) ? n : 0;
}

/** Entries for a query: the most recently edited for a blank one, else by how well they match. */
export function rankCodexEntries<E extends CodexEntryLike>(entries: readonly E[], query: string, limit = 8): E[] {
  const q = query.trim().toLowerCase();
  if (q === '') {
    return [...entries]
      .sort((a, b) => time(b.updated_at) - time(a.updated_at) || a.name.localeCompare(b.name))
      .slice(0, limit);
  }
  const scored: { e: E; s: number }[] = [];
  for (const e of entries) {
    const name = e.name.toLowerCase();
    const aliases = entryAliases(e).map((a) => a.toLowerCase());
    const summary = (entryFields(e).summary ?? '').toLowerCase();
    let s = -1;
    if (name.startsWith(q)) s = 0;
    else if (aliases.some((a) => a.startsWith(q))) s = 1;
    else if (name.split(/\s+/).some((w) => w.startsWith(q))) s = 2;
    else if (name.includes(q) || aliases.some((a) => a.includes(q))) s = 3;
    else if (summary.includes(q)) s = 4;
    if (s >= 0) scored.push({ e, s });
  }
  return scored
    .sort((a, b) => a.s - b.s || a.e.name.length - b.e.name.length || a.e.name.localeCompare(b.e.name))
    .slice(0, limit)
    .map((x) => x.e);
}
