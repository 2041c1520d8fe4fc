// The project search's rules: which documents it reads and in what order,
// the hits of one document (title, text, synopsis, notes), the result
// sections, the summary texts, and replacing in one document's stored texts.

import type { JsonNode } from '../editor/content';
import {
  countJsonMatches,
  matchSnippets,
  plainSnippets,
  replaceInDocumentJson,
  replaceInPlainText,
  type Snippet
} from '../editor/search';
import type { DocumentRow } from '../stores/app.svelte';

export const HIT_CAP = 1000;
export const SEARCH_DEBOUNCE_MS = 250;
export const NAVIGATE_RETRY_MS = 50;
export const NAVIGATE_TRIES = 60;
/** Missing texts are asked for this many at a time, ahead of the scan. */
export const FETCH_BATCH = 16;
/** With more texts missing than this, all stored texts are read in one request instead. */
export const FETCH_ALL_ABOVE = FETCH_BATCH;

export type Place = 'draft' | 'research' | 'trash';
export type HitField = 'title' | 'synopsis' | 'notes';

export interface SearchHit {
  docId: string;
  docName: string;
  matchIndex: number;
  before: string;
  matchText: string;
  after: string;
  field?: HitField;
}

export interface ResultGroup {
  docId: string;
  docName: string;
  matches: SearchHit[];
  collapsed: boolean;
}

export interface ResultSection {
  key: Place;
  label: string;
  groups: ResultGroup[];
  count: number;
}

export interface SystemFolders {
  draftId: string | null;
  researchId: string | null;
  trashId: string | null;
}

const SECTION_LABELS: Record<Place, string> = { draft: 'Manuscript', research: 'Research', trash: 'Trash' };
const PLACES: Place[] = ['draft', 'research', 'trash'];

/** Where each document lies: under Research, under the Trash, else the manuscript (the Notes folder too). */
export function placesOf(docs: readonly DocumentRow[], folders: SystemFolders): Map<string, Place> {
  const byId = new Map(docs.map((d) => [d.id, d]));
  const out = new Map<string, Place>();
  for (const doc of docs) {
    let place: Place = 'draft';
    const seen = new Set<string>();
    for (let cur: DocumentRow | undefined = doc; cur && !seen.has(cur.id); cur = byId.get(cur.parent_id ?? '')) {
      seen.add(cur.id);
      if (cur.id === folders.trashId) {
        place = 'trash';
        break;
      }
      if (cur.id === folders.researchId) {
        place = 'research';
        break;
      }
      if (cur.id === folders.draftId) break;
    }
    out.set(doc.id, place);
  }
  return out;
}

/**
 * The documents a search reads, in binder order: the Draft tree, the
 * Research tree, the Trash tree, each depth first by position; documents
 * outside them last in stored order. Folders are left out.
 */
export function searchOrder(docs: readonly DocumentRow[], folders: SystemFolders): DocumentRow[] {
  const children = new Map<string, DocumentRow[]>();
  docs.forEach((d) => {
    const key = d.parent_id ?? '';
    const list = children.get(key) ?? [];
    list.push(d);
    children.set(key, list);
  });
  for (const list of children.values()) list.sort((a, b) => Number(a.position ?? 0) - Number(b.position ?? 0));
  const ordered: DocumentRow[] = [];
  const taken = new Set<string>();
  const walk = (id: string) => {
    for (const child of children.get(id) ?? []) {
      if (taken.has(child.id)) continue;
      taken.add(child.id);
      ordered.push(child);
      walk(child.id);
    }
  };
  for (const root of [folders.draftId, folders.researchId, folders.trashId]) {
    if (!root) continue;
    taken.add(root);
    walk(root);
  }
  for (const d of docs) if (!taken.has(d.id)) ordered.push(d);
  return ordered.filter((d) => d.doc_type !== 'folder' && d.doc_type !== 'system_folder');
}

/** Stored text that is HTML rather than document JSON. */
export function isHtmlText(text: string): boolean {
  return /^\s*</.test(text);
}

export function htmlPlainText(html: string): string {
  if (typeof DOMParser === 'undefined') return html.replace(/<[^>]*>/g, '');
  return new DOMParser().parseFromString(html, 'text/html').body.textContent ?? '';
}

function parseDocJson(text: string): JsonNode | null {
  try {
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === 'object' ? (parsed as JsonNode) : null;
  } catch {
    return null;
  }
}

function textSnippets(content: string, pattern: RegExp): Snippet[] {
  if (!content || isHtmlText(content)) return plainSnippets(htmlPlainText(content ?? ''), pattern);
  const doc = parseDocJson(content);
  return doc ? matchSnippets(doc, pattern) : [];
}

/** The hits of one document: title first, then text, synopsis and notes. */
export function hitsOf(doc: DocumentRow, pattern: RegExp): SearchHit[] {
  const hits: SearchHit[] = [];
  const add = (snippets: Snippet[], field?: HitField) =>
    snippets.forEach((s, matchIndex) => {
      const hit: SearchHit = { docId: doc.id, docName: doc.name, matchIndex, before: s.before, matchText: s.match, after: s.after };
      if (field) hit.field = field;
      hits.push(hit);
    });
  add(plainSnippets(doc.name ?? '', pattern), 'title');
  add(textSnippets(doc.content ?? '', pattern));
  add(plainSnippets(doc.synopsis ?? '', pattern), 'synopsis');
  add(plainSnippets(doc.notes ?? '', pattern), 'notes');
  return hits;
}

export interface SearchResult {
  sections: ResultSection[];
  total: number;
  capped: boolean;
  /** Texts fetched for documents that had none in memory, by id. */
  fetched: Map<string, string>;
}

/**
 * Searches the documents in binder order until `HIT_CAP` hits. Texts not in
 * memory are fetched (`fetch` answers null on failure, which skips the
 * document) a batch at a time and given back in `fetched`; when many are
 * missing and `fetchAll` is given, they are taken from its one answer of
 * every stored text (texts in memory are never replaced by it).
 */
export async function searchProject(
  docs: readonly DocumentRow[],
  folders: SystemFolders,
  pattern: RegExp,
  fetch: (id: string) => Promise<string | null>,
  stale: () => boolean = () => false,
  fetchAll?: () => Promise<Map<string, string> | null>
): Promise<SearchResult | null> {
  const places = placesOf(docs, folders);
  const order = searchOrder(docs, folders);
  const fetched = new Map<string, string>();
  const unloaded = (d: DocumentRow) => (d.content === null || d.content === undefined) && !fetched.has(d.id);
  const missingNow = order.filter(unloaded);
  if (fetchAll && missingNow.length > FETCH_ALL_ABOVE) {
    const texts = await fetchAll();
    if (stale()) return null;
    if (texts) {
      for (const d of missingNow) {
        const t = texts.get(d.id);
        if (t !== undefined) fetched.set(d.id, t);
      }
    }
  }
  const groups: Record<Place, ResultGroup[]> = { draft: [], research: [], trash: [] };
  const failed = new Set<string>();
  let total = 0;
  for (let start = 0; start < order.length && total < HIT_CAP; start += FETCH_BATCH) {
    const batch = order.slice(start, start + FETCH_BATCH);
    const missing = batch.filter(unloaded);
    if (missing.length > 0) {
      const texts = await Promise.all(missing.map((d) => fetch(d.id)));
      if (stale()) return null;
      missing.forEach((d, i) => {
        const t = texts[i];
        if (t === null) failed.add(d.id);
        else fetched.set(d.id, t);
      });
    }
    for (const row of batch) {
      if (total >= HIT_CAP) break;
      if (failed.has(row.id)) continue;
      const text = fetched.get(row.id);
      const doc = text === undefined ? row : { ...row, content: text };
      const hits = hitsOf(doc, pattern).slice(0, HIT_CAP - total);
      if (hits.length === 0) continue;
      total += hits.length;
      groups[places.get(doc.id) ?? 'draft'].push({ docId: doc.id, docName: doc.name, matches: hits, collapsed: false });
    }
  }
  const sections = PLACES.filter((p) => groups[p].length > 0).map((p) => ({
    key: p,
    label: SECTION_LABELS[p],
    groups: groups[p],
    count: groups[p].reduce((n, g) => n + g.matches.length, 0)
  }));
  return { sections, total, capped: total >= HIT_CAP, fetched };
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function resultsInFiles(count: number, files: number): string {
  return `${plural(count, 'result')} in ${plural(files, 'file')}`;
}

/** The summary line under the controls. */
export function summaryText(o: {
  running: boolean;
  searched: boolean;
  total: number;
  capped: boolean;
  files: number;
  currentPosition: number | null;
}): string {
  if (o.running) return 'Searching…';
  if (!o.searched) return '';
  if (o.total === 0) return 'No results';
  const total = o.capped ? `${HIT_CAP}+` : String(o.total);
  if (o.currentPosition !== null) return `${o.currentPosition + 1} of ${total}`;
  if (o.capped) return `${HIT_CAP}+ results in ${plural(o.files, 'file')}`;
  return resultsInFiles(o.total, o.files);
}

/** The text before a hit as a row shows it: collapsed, and only its end when long. */
export function shortenBefore(text: string, tagged: boolean): string {
  const limit = tagged ? 10 : 24;
  const collapsed = text.replace(/\s+/g, ' ').replace(/^ /, '');
  if (collapsed.length <= limit) return collapsed;
  let tail = collapsed.slice(-limit);
  const space = tail.indexOf(' ');
  if (space >= 0 && space < tail.length - 1) tail = tail.slice(space + 1);
  return `…${tail}`;
}

/** All hits of the shown sections in display order. */
export function flatHits(sections: readonly ResultSection[]): SearchHit[] {
  return sections.flatMap((s) => s.groups.flatMap((g) => g.matches));
}

export function sameHit(a: Pick<SearchHit, 'docId' | 'matchIndex' | 'field'> | null, b: SearchHit): boolean {
  return !!a && a.docId === b.docId && a.matchIndex === b.matchIndex && (a.field ?? null) === (b.field ?? null);
}

export interface DocReplacement {
  /** New document JSON text, when the text changed. */
  content?: string;
  synopsis?: string;
  notes?: string;
  count: number;
}

/**
 * Replaces in one document's stored texts: the match numbered `only` of one
 * field (`field` absent: the text), or everything but the title. HTML text
 * and text that does not parse are left alone; fields take the replacement
 * as typed, the text with smart quotes.
 */
export function replaceInDocument(
  doc: DocumentRow,
  pattern: RegExp,
  replacement: string,
  only?: { field?: HitField; matchIndex: number }
): DocReplacement {
  const out: DocReplacement = { count: 0 };
  const wants = (field?: HitField) => !only || (only.field ?? undefined) === field;
  if (only?.field === 'title') return out;
  if (wants(undefined)) {
    const content = doc.content ?? '';
    const json = content && !isHtmlText(content) ? parseDocJson(content) : null;
    if (json && countJsonMatches(json, pattern) > 0) {
      const n = replaceInDocumentJson(json, pattern, replacement, only ? only.matchIndex : null);
      if (n > 0) {
        out.content = JSON.stringify(json);
        out.count += n;
      }
    }
  }
  for (const field of ['synopsis', 'notes'] as const) {
    if (!wants(field)) continue;
    const r = replaceInPlainText(doc[field] ?? '', pattern, replacement, only ? only.matchIndex : null);
    if (r.count > 0) {
      out[field] = r.text;
      out.count += r.count;
    }
  }
  return out;
}
