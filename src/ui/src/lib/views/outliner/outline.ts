// What the outliner shows, worked out from the store's lists: type names,
// chapter and scene numbers, words with everything inside, the meta line of
// a card, the filters, the grid's contents and groups, the table's rows and
// sorting, custom column moves and where a dropped card or row lands.
// Nothing here touches the page or the store.

import type { DocumentRow } from '../../stores/app.svelte';
import type { CodexNameMatcher } from '../../codex/matcher';
import { contentPlainText } from '../../codex/contentText';
import { isSystemFolder, TreeIndex, type Indicator } from '../binder/tree';
import { TYPE_BADGES } from '../../editor/pane';

export type Counts = Record<string, [number, number]>;

// The special pages go by the names of their badges in the editor, all but
// the index page, which the outliner calls a Document.
const { index: _indexBadge, ...PAGE_NAMES } = TYPE_BADGES;

export const TYPE_NAMES: Record<string, string> = {
  chapter: 'Chapter',
  scene: 'Scene',
  part: 'Part',
  folder: 'Folder',
  note: 'Note',
  imported: 'File',
  ...PAGE_NAMES
};

export function typeName(type: string): string {
  return TYPE_NAMES[type] ?? 'Document';
}

/** Parts and folders head groups of their own. */
export function isGroupDoc(doc: DocumentRow | undefined): boolean {
  return !!doc && (doc.doc_type === 'part' || doc.doc_type === 'folder');
}

/** A folder, a part, or a chapter with children: opening it shows its contents. */
export function isDrillable(index: TreeIndex, doc: DocumentRow | undefined): boolean {
  if (!doc) return false;
  if (doc.doc_type === 'folder' || doc.doc_type === 'part' || isSystemFolder(doc)) return true;
  return doc.doc_type === 'chapter' && index.children(doc.id).length > 0;
}

const fmt = (n: number) => n.toLocaleString();

// ---------------------------------------------------------------------------
// Words and numbers

/** The document's own words plus those inside it, skipping notes and system folders. */
export function wordsInAll(index: TreeIndex, counts: Counts, id: string): number {
  let sum = counts[id]?.[0] ?? 0;
  const walk = (parent: string, depth: number) => {
    if (depth > 1000) return;
    for (const d of index.children(parent)) {
      if (d.doc_type === 'note' || isSystemFolder(d)) continue;
      sum += counts[d.id]?.[0] ?? 0;
      walk(d.id, depth + 1);
    }
  };
  walk(id, 0);
  return sum;
}

/**
 * Numbers of chapters and scenes: chapters inside Draft 1, 2, 3 in binder
 * order skipping chapters with a kind (they have none); scenes and chapters
 * elsewhere by their index among same-type siblings.
 */
export function numbering(index: TreeIndex): Map<string, number> {
  const out = new Map<string, number>();
  const draft = index.ids.draftId;
  let n = 0;
  if (draft) {
    const walk = (parent: string, depth: number) => {
      if (depth > 1000) return;
      for (const d of index.children(parent)) {
        if (d.doc_type === 'chapter' && !d.chapter_kind) out.set(d.id, ++n);
        if (d.doc_type === 'folder' || d.doc_type === 'chapter' || d.doc_type === 'part') walk(d.id, depth + 1);
      }
    };
    walk(draft, 0);
  }
  for (const doc of index.byId.values()) {
    if (doc.doc_type !== 'scene' && doc.doc_type !== 'chapter') continue;
    if (out.has(doc.id) || doc.chapter_kind) continue;
    if (doc.doc_type === 'chapter' && draft && index.isInside(doc.id, draft)) continue;
    const same = index.children(String(doc.parent_id ?? '')).filter((s) => s.doc_type === doc.doc_type);
    const at = same.findIndex((s) => s.id === doc.id);
    if (at >= 0) out.set(doc.id, at + 1);
  }
  return out;
}

const KINDS = new Set(['chapter', 'scene', 'part', 'folder', 'note']);

/** "3 scenes", "1 chapter", "2 items". */
export function countText(children: readonly DocumentRow[]): string {
  const n = children.length;
  const first = children[0]?.doc_type;
  const kind = first && KINDS.has(first) && children.every((c) => c.doc_type === first) ? first : 'item';
  return `${fmt(n)} ${kind}${n !== 1 ? 's' : ''}`;
}

/** "1,200 words", "1 word". */
export function wordsText(n: number): string {
  return `${fmt(n)} word${n !== 1 ? 's' : ''}`;
}

/** The card's meta line. */
export function metaLine(index: TreeIndex, counts: Counts, numbers: Map<string, number>, doc: DocumentRow, plainGrid: boolean): string {
  const kids = index.children(doc.id);
  const words = wordsInAll(index, counts, doc.id);
  const parts: string[] = [];
  if (isGroupDoc(doc)) {
    parts.push(typeName(doc.doc_type), kids.length > 0 ? countText(kids) : 'empty');
    if (words > 0) parts.push(wordsText(words));
    return parts.join(' · ');
  }
  const number = numbers.get(doc.id);
  parts.push(number !== undefined ? `${typeName(doc.doc_type)} ${number}` : typeName(doc.doc_type));
  if (['chapter', 'scene', 'note'].includes(doc.doc_type) || words > 0) parts.push(wordsText(words));
  if (plainGrid && kids.length > 0) parts.push(countText(kids));
  return parts.join(' · ');
}

// ---------------------------------------------------------------------------
// Filters

export interface Filters {
  type: 'all' | 'scene' | 'chapter' | 'folder';
  labelId: string | null;
  statusId: string | null;
  entryIds: string[];
  search: string;
}

export function noFilters(): Filters {
  return { type: 'all', labelId: null, statusId: null, entryIds: [], search: '' };
}

export function filtersActive(f: Filters): boolean {
  return f.type !== 'all' || !!f.labelId || !!f.statusId || f.entryIds.length > 0 || f.search.trim() !== '';
}

export function linkedEntryIds(doc: DocumentRow): string[] {
  const raw = doc.linked_entry_ids;
  if (Array.isArray(raw)) return raw.filter((x): x is string => typeof x === 'string');
  if (typeof raw !== 'string' || !raw) return [];
  try {
    const v = JSON.parse(raw);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/**
 * Tests documents against filters. Codex entries are found by tag or by
 * name in the document or anything inside it; the names found in a text
 * are worked out once per document.
 */
export function makeFilter(index: TreeIndex, f: Filters, matcher: CodexNameMatcher | null): (doc: DocumentRow) => boolean {
  const search = f.search.trim().toLowerCase();
  const wanted = new Set(f.entryIds);
  const named = new Map<string, Set<string>>();
  const entriesIn = (doc: DocumentRow): Set<string> => {
    let found = named.get(doc.id);
    if (!found) {
      found = new Set(linkedEntryIds(doc));
      if (matcher && !matcher.empty) for (const m of matcher.scan(contentPlainText(doc.content)) ?? []) found.add(m.entryId);
      named.set(doc.id, found);
    }
    return found;
  };
  const mentions = (doc: DocumentRow): boolean => {
    for (const d of [doc, ...index.descendants(doc.id, false)]) {
      const found = entriesIn(d);
      for (const id of wanted) if (found.has(id)) return true;
    }
    return false;
  };
  return (doc) => {
    if (isSystemFolder(doc)) return false;
    if (f.type !== 'all' && doc.doc_type !== f.type) return false;
    if (f.labelId && doc.label_id !== f.labelId) return false;
    if (f.statusId && doc.status_id !== f.statusId) return false;
    if (wanted.size > 0 && !mentions(doc)) return false;
    if (search && !`${doc.name ?? ''}`.toLowerCase().includes(search) && !`${doc.synopsis ?? ''}`.toLowerCase().includes(search)) {
      return false;
    }
    return true;
  };
}

// ---------------------------------------------------------------------------
// Grid

/** The documents a folder shows: its children, or in the flat view all its descendants depth first. */
export function contentsOf(index: TreeIndex, id: string, flat: boolean): DocumentRow[] {
  return flat ? index.descendants(id, false) : index.children(id);
}

/** The combined contents of a multi-selection, in selection order without duplicates. */
export function selectionContents(index: TreeIndex, selected: readonly string[], flat: boolean): DocumentRow[] {
  const out: DocumentRow[] = [];
  const seen = new Set<string>();
  for (const id of selected) {
    const doc = index.get(id);
    if (!doc) continue;
    const add = isDrillable(index, doc) ? contentsOf(index, id, flat) : [doc];
    for (const d of add) {
      if (seen.has(d.id)) continue;
      seen.add(d.id);
      out.push(d);
    }
  }
  return out;
}

export interface CardGroup {
  /** A part's or folder's id; null for a loose group. */
  headId: string | null;
  /** Loose groups are keyed by the id of their first item. */
  key: string;
  items: DocumentRow[];
}

/** Whether a folder's grid is grouped: it holds at least one part or folder. */
export function hasGroups(index: TreeIndex, folderId: string): boolean {
  return index.children(folderId).some(isGroupDoc);
}

/**
 * The book groups of a folder: each part or folder starts a group of its
 * own children (filtered); the documents between them form loose groups.
 * With filters active, groups without items are left out.
 */
export function bookGroups(index: TreeIndex, folderId: string, pass: (d: DocumentRow) => boolean, filtering: boolean): CardGroup[] {
  const groups: CardGroup[] = [];
  let loose: CardGroup | null = null;
  for (const d of index.children(folderId)) {
    if (isGroupDoc(d)) {
      loose = null;
      groups.push({ headId: d.id, key: d.id, items: index.children(d.id).filter(pass) });
    } else {
      if (!loose) {
        loose = { headId: null, key: `loose:${d.id}`, items: [] };
        groups.push(loose);
      }
      if (pass(d)) loose.items.push(d);
    }
  }
  return filtering ? groups.filter((g) => g.items.length > 0) : groups.filter((g) => g.headId !== null || g.items.length > 0);
}

/** The crumbs from the root down to the current folder (both included); just the root when it is not below it. */
export function crumbTrail(index: TreeIndex, rootId: string, currentId: string): DocumentRow[] {
  const trail: DocumentRow[] = [];
  let cur = index.get(currentId);
  for (let steps = 0; cur && steps < 1000; steps++) {
    trail.unshift(cur);
    if (cur.id === rootId) return trail;
    cur = index.get(cur.parent_id as string | undefined);
  }
  const root = index.get(rootId);
  return root ? [root] : [];
}

// ---------------------------------------------------------------------------
// Table

export interface TableRow {
  doc: DocumentRow;
  depth: number;
}

/**
 * The table's rows: the documents under `folderId`, depth first by position,
 * without the children of collapsed rows; with several selected, the Draft
 * tree limited to what is selected or inside a selection; a chapter without
 * children shows itself.
 */
export function tableRows(index: TreeIndex, folderId: string, selected: readonly string[], collapsed: ReadonlySet<string>): TableRow[] {
  const out: TableRow[] = [];
  const many = selected.length > 1;
  const chosen = new Set(selected);
  const walk = (parent: string, depth: number, inChosen: boolean) => {
    if (depth > 1000) return;
    for (const d of index.children(parent)) {
      const here = inChosen || chosen.has(d.id);
      if (!many || here) out.push({ doc: d, depth });
      if (collapsed.has(d.id)) continue;
      walk(d.id, many && !here ? depth : depth + 1, here);
    }
  };
  if (many) {
    if (index.ids.draftId) walk(index.ids.draftId, 0, false);
    return out;
  }
  const folder = index.get(folderId);
  if (folder?.doc_type === 'chapter' && index.children(folderId).length === 0) return [{ doc: folder, depth: 0 }];
  walk(folderId, 0, false);
  return out;
}

export type SortKey = 'title' | 'words' | 'status' | 'label';

export interface Sort {
  key: SortKey;
  dir: 1 | -1;
}

/** Clicking a header: a new column sorts up, the same column flips. */
export function nextSort(sort: Sort | null, key: SortKey): Sort {
  return sort && sort.key === key ? { key, dir: sort.dir === 1 ? -1 : 1 } : { key, dir: 1 };
}

export function sortRows<T extends TableRow>(
  rows: readonly T[],
  sort: Sort | null,
  words: (id: string) => number,
  statusName: (id: string | null | undefined) => string,
  labelName: (id: string | null | undefined) => string
): T[] {
  if (!sort) return [...rows];
  const value = (r: T): string | number => {
    switch (sort.key) {
      case 'title':
        return String(r.doc.name ?? '').toLowerCase();
      case 'words':
        return words(r.doc.id);
      case 'status':
        return statusName(r.doc.status_id).toLowerCase();
      case 'label':
        return labelName(r.doc.label_id).toLowerCase();
    }
  };
  return rows
    .map((r, i) => ({ r, i, v: value(r) }))
    .sort((a, b) => {
      const c = typeof a.v === 'number' && typeof b.v === 'number' ? a.v - b.v : String(a.v).localeCompare(String(b.v));
      return c !== 0 ? c * sort.dir : a.i - b.i;
    })
    .map((x) => x.r);
}

// ---------------------------------------------------------------------------
// Custom columns

export interface FieldDef {
  id: string;
  name: string;
  field_type: string;
  options: string;
  position: number;
}

export function sortedDefs<T extends { position: number }>(defs: readonly T[]): T[] {
  return [...defs].sort((a, b) => (Number(a.position) || 0) - (Number(b.position) || 0));
}

/**
 * The new position of the column at `at` moved one step left (-1) or right
 * (+1): the midpoint between the neighbour that way and the one beyond it,
 * or the neighbour's position ∓ 1 at the end. Null when it cannot move.
 */
export function movedPosition(defs: readonly { position: number }[], at: number, dir: -1 | 1): number | null {
  const list = sortedDefs(defs);
  const neighbour = list[at + dir];
  if (at < 0 || at >= list.length || !neighbour) return null;
  const beyond = list[at + 2 * dir];
  const n = Number(neighbour.position) || 0;
  return beyond ? (n + (Number(beyond.position) || 0)) / 2 : n + dir;
}

export function parseOptions(text: unknown): string[] {
  if (Array.isArray(text)) return text.filter((x): x is string => typeof x === 'string');
  if (typeof text !== 'string' || !text) return [];
  try {
    const v = JSON.parse(text);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/** Whether the field dialog may confirm. */
export function fieldDialogReady(name: string, type: string, options: readonly string[]): boolean {
  return name.trim() !== '' && (type !== 'dropdown' || options.length > 0);
}

// ---------------------------------------------------------------------------
// Dropping

/** The row target for a pointer `t` px into a row of height `h`. */
export function rowIndicator(container: boolean, t: number, h: number): Indicator {
  if (container) return t < 0.25 * h ? 'before' : t > 0.75 * h ? 'after' : 'inside';
  return t < 0.5 * h ? 'before' : 'after';
}

export interface Place {
  parentId: string;
  index: number;
}

/**
 * Where a table row dropped on `targetId` goes: to the end of the target
 * for "inside", else next to it among its parent's children (the outliner's
 * folder when it has none).
 */
export function tableDropPlace(index: TreeIndex, draggedId: string, targetId: string, indicator: Indicator, folderId: string): Place | null {
  const target = index.get(targetId);
  if (!target || targetId === draggedId) return null;
  if (indicator === 'inside') {
    return { parentId: targetId, index: index.children(targetId).filter((d) => d.id !== draggedId).length };
  }
  const parentId = (target.parent_id as string | undefined) || folderId;
  const siblings = index.children(parentId).filter((d) => d.id !== draggedId);
  const at = Math.max(0, siblings.findIndex((d) => d.id === targetId));
  return { parentId, index: indicator === 'before' ? at : at + 1 };
}

/** Whether a card under the pointer takes a dragged card inside it. */
export function insideTarget(index: TreeIndex, dragged: DocumentRow | undefined, card: DocumentRow | undefined): boolean {
  if (!dragged || !card || card.id === dragged.id || !isDrillable(index, card)) return false;
  return isGroupDoc(card) || (card.doc_type === 'chapter' && dragged.doc_type === 'scene');
}

/** The binder drag state while a card is dragged: the card before the placeholder, or the one after it. */
export function mirrorTarget(list: readonly { id: string }[], draggedId: string): { targetId: string; indicator: Indicator } | null {
  const at = list.findIndex((x) => x.id === draggedId);
  if (at < 0) return null;
  if (at > 0) return { targetId: list[at - 1].id, indicator: 'after' };
  const next = list[at + 1];
  return next ? { targetId: next.id, indicator: 'before' } : null;
}

/**
 * Where a card dropped into a group's zone goes: into `parentId` after the
 * item that now precedes it among that parent's children, or before the one
 * that follows it, or at the end.
 */
export function groupDropPlace(index: TreeIndex, parentId: string, list: readonly { id: string }[], draggedId: string): Place {
  const siblings = index.children(parentId).filter((d) => d.id !== draggedId);
  const at = list.findIndex((x) => x.id === draggedId);
  const before = at > 0 ? siblings.findIndex((d) => d.id === list[at - 1].id) : -1;
  if (before >= 0) return { parentId, index: before + 1 };
  const afterItem = at >= 0 ? list[at + 1] : undefined;
  const after = afterItem ? siblings.findIndex((d) => d.id === afterItem.id) : -1;
  if (after >= 0) return { parentId, index: after };
  return { parentId, index: siblings.length };
}
