// The binder's tree as pure functions over the list of documents: child
// order, flat orders, the rows shown for an expansion map, the insertion
// place of a new Draft item, and the drag target and drop place of a drag.
// Nothing here touches the page or the store, so every rule can be tested
// on a small list of rows.

import { isSpecialPage, SPECIAL_PAGE_TYPES, type DocumentRow } from '../../stores/app.svelte';

export type Indicator = 'before' | 'inside' | 'after';
export type Section = 'draft' | 'research' | 'trash';

export interface SystemIds {
  draftId: string | null;
  notesId: string | null;
  researchId: string | null;
  trashId: string | null;
}

export const CONTAINER_TYPES = new Set(['folder', 'chapter', 'part']);
export const MOVABLE_TYPES = new Set<string>(['chapter', 'scene', 'note', 'folder', 'part', ...SPECIAL_PAGE_TYPES]);
export const RESEARCH_TEXT_TYPES = new Set<string>(['note', 'chapter', 'scene', 'part', ...SPECIAL_PAGE_TYPES]);
export const TARGET_TYPES = new Set([
  'chapter',
  'scene',
  'part',
  'folder',
  'imported',
  'foreword',
  'preface',
  'acknowledgments',
  'about_author',
  'teaser',
  'book_club',
  'glossary'
]);

export const INDENT_STEP = 14;

export function isSystemFolder(doc: DocumentRow | undefined): boolean {
  return !!doc && (doc.doc_type === 'system_folder' || !!doc.system_role);
}

export function isContainer(doc: DocumentRow | undefined): boolean {
  return !!doc && CONTAINER_TYPES.has(doc.doc_type);
}

export function isResearchTextItem(doc: DocumentRow | undefined): boolean {
  return !!doc && RESEARCH_TEXT_TYPES.has(doc.doc_type);
}

export function canHaveTarget(doc: DocumentRow | undefined): boolean {
  return !!doc && !isSystemFolder(doc) && TARGET_TYPES.has(doc.doc_type);
}

function pos(doc: DocumentRow): number {
  return Number(doc.position ?? 0) || 0;
}

/**
 * One pass over the documents: rows by id and children by parent, each
 * child list in Draft order (by position). Research lists are ordered with
 * folders first on demand.
 */
export class TreeIndex {
  readonly byId = new Map<string, DocumentRow>();
  private readonly kids = new Map<string, DocumentRow[]>();
  private readonly researchKids = new Map<string, DocumentRow[]>();
  readonly ids: SystemIds;

  constructor(docs: readonly DocumentRow[], ids: SystemIds) {
    this.ids = ids;
    for (const d of docs) {
      this.byId.set(d.id, d);
      const parent = d.parent_id ?? '';
      let list = this.kids.get(parent);
      if (!list) this.kids.set(parent, (list = []));
      list.push(d);
    }
    // The rows mostly come in position order already: a list is sorted only
    // when it is not (the sort is stable, so the order is the same either way).
    for (const list of this.kids.values()) {
      for (let i = 1; i < list.length; i++) {
        if (pos(list[i]) < pos(list[i - 1])) {
          list.sort((a, b) => pos(a) - pos(b));
          break;
        }
      }
    }
  }

  get(id: string | null | undefined): DocumentRow | undefined {
    return id ? this.byId.get(id) : undefined;
  }

  /** Children by position. */
  children(id: string): DocumentRow[] {
    return this.kids.get(id) ?? [];
  }

  /** Children in Research order: folders first, then the rest, each by position. */
  researchChildren(id: string): DocumentRow[] {
    let list = this.researchKids.get(id);
    if (!list) {
      const all = this.children(id);
      list = [...all.filter((d) => d.doc_type === 'folder'), ...all.filter((d) => d.doc_type !== 'folder')];
      this.researchKids.set(id, list);
    }
    return list;
  }

  /** Children in the order the binder shows them (by the section they lie in). */
  shownChildren(id: string): DocumentRow[] {
    return this.sectionOf(id) === 'research' ? this.researchChildren(id) : this.children(id);
  }

  /** The top ancestor (the system folder the item lies in, or the root item itself). */
  topAncestor(id: string): string {
    let current = id;
    for (let steps = 0; steps < 1000; steps++) {
      const doc = this.byId.get(current);
      const parent = doc?.parent_id;
      if (!parent || !this.byId.has(parent)) return current;
      current = parent;
    }
    return current;
  }

  sectionOf(id: string): Section | null {
    const top = this.topAncestor(id);
    if (top === this.ids.draftId) return 'draft';
    if (top === this.ids.researchId) return 'research';
    if (top === this.ids.trashId) return 'trash';
    return null;
  }

  /** Whether `id` lies inside `ancestor` (strictly below it). */
  isInside(id: string, ancestor: string): boolean {
    let current = this.byId.get(id)?.parent_id;
    for (let steps = 0; current && steps < 1000; steps++) {
      if (current === ancestor) return true;
      current = this.byId.get(current)?.parent_id;
    }
    return false;
  }

  /** Every descendant depth first, in the section's order. */
  descendants(id: string, research = this.sectionOf(id) === 'research'): DocumentRow[] {
    const out: DocumentRow[] = [];
    const walk = (parent: string, depth: number) => {
      if (depth > 1000) return;
      for (const child of research ? this.researchChildren(parent) : this.children(parent)) {
        out.push(child);
        walk(child.id, depth + 1);
      }
    };
    walk(id, 0);
    return out;
  }

  depth(id: string): number {
    let d = 0;
    let current = this.byId.get(id);
    while (current?.parent_id && d < 1000) {
      const parent = this.byId.get(current.parent_id);
      if (!parent) break;
      d++;
      if (isSystemFolder(parent)) break;
      current = parent;
    }
    return d;
  }
}

// ---------------------------------------------------------------------------
// Flat orders

export function getFlatDraftList(index: TreeIndex): DocumentRow[] {
  return index.ids.draftId ? index.descendants(index.ids.draftId, false) : [];
}

export function getFlatResearchList(index: TreeIndex): DocumentRow[] {
  return index.ids.researchId ? index.descendants(index.ids.researchId, true) : [];
}

/** Binder order: Draft first, then Research; id → place. */
export function computeBinderOrder(index: TreeIndex): Map<string, number> {
  const order = new Map<string, number>();
  for (const d of [...getFlatDraftList(index), ...getFlatResearchList(index)]) order.set(d.id, order.size);
  return order;
}

/** Every descendant except folders, parts and system folders, in binder order. */
export function getAllDescendantDocIds(index: TreeIndex, id: string): string[] {
  return index
    .descendants(id)
    .filter((d) => d.doc_type !== 'folder' && d.doc_type !== 'part' && !isSystemFolder(d))
    .map((d) => d.id);
}

/**
 * The documents a container stands for in the continuous view: itself when
 * it is a chapter or part, then its descendants skipping folders and parts
 * (but descending into them). Any other document stands for itself.
 */
export function getScriveningsContentIds(index: TreeIndex, id: string): string[] {
  const doc = index.get(id);
  if (!doc) return [];
  if (!isContainer(doc) && !isSystemFolder(doc)) return [id];
  const out: string[] = [];
  if (doc.doc_type === 'chapter' || doc.doc_type === 'part') out.push(id);
  for (const d of index.descendants(id)) {
    if (d.doc_type === 'folder' || d.doc_type === 'part' || isSystemFolder(d)) continue;
    out.push(d.id);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Expansion

export type ExpansionMap = Record<string, boolean>;

/** Whether a row (or section, by its folder id) is open, with the defaults for missing keys. */
export function isOpen(index: TreeIndex, map: ExpansionMap, id: string): boolean {
  const stored = map[id];
  if (typeof stored === 'boolean') return stored;
  if (id === index.ids.draftId) return true;
  if (id === index.ids.researchId || id === index.ids.trashId) return false;
  return index.sectionOf(id) === 'draft' && index.depth(id) === 1;
}

// ---------------------------------------------------------------------------
// Shown rows (the flat list that the virtual list draws)

export interface SectionRow {
  kind: 'section';
  key: string;
  section: Section;
  id: string | null;
  open: boolean;
  pos: number;
}
export interface NodeRow {
  kind: 'draft' | 'research';
  key: string;
  doc: DocumentRow;
  depth: number;
  posinset: number;
  setsize: number;
  hasChildren: boolean;
  /** A row that can hold children and shows `aria-expanded`. */
  expandable: boolean;
  open: boolean;
}
export interface TrashRow {
  kind: 'trash';
  key: string;
  doc: DocumentRow;
  posinset: number;
  setsize: number;
}
export interface NoteRow {
  kind: 'empty' | 'separator' | 'research-empty';
  key: string;
  text?: string;
  depth?: number;
}
export type ShownRow = SectionRow | NodeRow | TrashRow | NoteRow;

export const EMPTY_TEXTS: Record<Section, string> = {
  draft: 'No chapters yet — use + to start one',
  research: 'Nothing filed here yet — use + to add notes, images or web pages',
  trash: 'Nothing in the trash'
};

export function shownRows(index: TreeIndex, map: ExpansionMap): ShownRow[] {
  const rows: ShownRow[] = [];
  const { draftId, researchId, trashId } = index.ids;

  const walk = (parent: string, depth: number, kind: 'draft' | 'research') => {
    const list = kind === 'research' ? index.researchChildren(parent) : index.children(parent);
    list.forEach((doc, i) => {
      const kids = kind === 'research' ? index.researchChildren(doc.id) : index.children(doc.id);
      const hasChildren = kids.length > 0;
      const expandable = kind === 'draft' ? isContainer(doc) : doc.doc_type === 'folder' || hasChildren;
      const open = expandable && isOpen(index, map, doc.id);
      rows.push({ kind, key: doc.id, doc, depth, posinset: i + 1, setsize: list.length, hasChildren, expandable, open });
      if (!open) return;
      if (hasChildren) walk(doc.id, depth + 1, kind);
      else if (kind === 'research' && doc.doc_type === 'folder')
        rows.push({ kind: 'research-empty', key: `${doc.id}:empty`, depth: depth + 1 });
    });
  };

  const section = (s: Section, id: string | null, p: number) => {
    const open = id ? isOpen(index, map, id) : s === 'draft';
    rows.push({ kind: 'section', key: `section:${s}`, section: s, id, open, pos: p });
    if (!open) return;
    const kids = id ? index.children(id) : [];
    if (kids.length === 0) {
      rows.push({ kind: 'empty', key: `${s}:empty`, text: EMPTY_TEXTS[s] });
      return;
    }
    if (s === 'trash') {
      kids.forEach((doc, i) => rows.push({ kind: 'trash', key: doc.id, doc, posinset: i + 1, setsize: kids.length }));
    } else walk(id!, 1, s);
  };

  section('draft', draftId, 1);
  rows.push({ kind: 'separator', key: 'sep:1' });
  section('research', researchId, 2);
  rows.push({ kind: 'separator', key: 'sep:2' });
  section('trash', trashId, 3);
  return rows;
}

function sameRow(a: ShownRow, b: ShownRow): boolean {
  const x = a as unknown as Record<string, unknown>;
  const y = b as unknown as Record<string, unknown>;
  for (const k in x) if (x[k] !== y[k]) return false;
  for (const k in y) if (!(k in x)) return false;
  return true;
}

/**
 * `next` with every row equal to the row of the same key in `previous` (same
 * fields, same document record) replaced by that earlier row, so that a
 * change redraws only the rows it touched.
 */
export function keepUnchangedRows(previous: readonly ShownRow[], next: ShownRow[]): ShownRow[] {
  if (previous.length === 0) return next;
  const before = new Map(previous.map((r) => [r.key, r]));
  for (let i = 0; i < next.length; i++) {
    const old = before.get(next[i].key);
    if (old && sameRow(old, next[i])) next[i] = old;
  }
  return next;
}

/** Ids whose rows must be opened so that `id` shows: its ancestors up to and including its section. */
export function revealPath(index: TreeIndex, id: string): string[] {
  const out: string[] = [];
  let current = index.get(id)?.parent_id;
  for (let steps = 0; current && steps < 1000; steps++) {
    out.push(current);
    if (current === index.ids.draftId || current === index.ids.researchId) break;
    current = index.get(current)?.parent_id;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Status ring

export function statusProgress(statuses: readonly { id: string }[], statusId: string | null | undefined): number | null {
  const i = statuses.findIndex((s) => s.id === statusId);
  if (i < 0) return null;
  const n = statuses.length;
  return n <= 1 ? 0 : i / (n - 1);
}

/** The ring colour: the status colour, except "#8a8578" which shows in the text colour. */
export function ringColor(color: string | null | undefined): string {
  if (!color || color.toLowerCase() === '#8a8578') return 'var(--text-primary, currentColor)';
  return color;
}

/** The SVG path of the pie wedge from 12 o'clock clockwise over `progress` (0 < progress < 1), centre 7,7. */
export function wedgePath(progress: number, r = 5.6, c = 7): string {
  const a = progress * 2 * Math.PI;
  const x = c + r * Math.sin(a);
  const y = c - r * Math.cos(a);
  const large = progress > 0.5 ? 1 : 0;
  const n = (v: number) => String(+v.toFixed(3));
  return `M ${c} ${c} L ${c} ${n(c - r)} A ${r} ${r} 0 ${large} 1 ${n(x)} ${n(y)} Z`;
}

// ---------------------------------------------------------------------------
// Excluded from export

/** "self", the nearest excluded ancestor, or null. */
export function excludedBy(index: TreeIndex, doc: DocumentRow): 'self' | DocumentRow | null {
  if (doc.excluded_from_compile) return 'self';
  let current = index.get(doc.parent_id as string | undefined);
  for (let steps = 0; current && steps < 1000; steps++) {
    if (isSystemFolder(current)) return null;
    if (current.excluded_from_compile) return current;
    current = index.get(current.parent_id as string | undefined);
  }
  return null;
}

export function excludedTitle(by: 'self' | DocumentRow): string {
  return by === 'self'
    ? 'Excluded from export'
    : `Excluded from export, inside "${by.name}", which is excluded`;
}

// ---------------------------------------------------------------------------
// Insertion of a new Draft item

/** Whether a new item of type `t` may go directly into `parent`. */
export function mayNestIn(t: string, parent: DocumentRow): boolean {
  if (isSystemFolder(parent)) return true;
  if (parent.doc_type === 'folder' || parent.doc_type === 'part') return true;
  if (parent.doc_type === 'chapter') return t !== 'part' && t !== 'chapter';
  return false;
}

/**
 * The candidate the insertion rule starts from: the active document and
 * the selection's last id when they lie in Draft; the selection wins when
 * it was made at or after the last opening.
 */
export function insertionCandidate(
  index: TreeIndex,
  activeId: string | null | undefined,
  selection: { lastId: string | null; at: number },
  lastOpenedAt: number
): string | null {
  const inDraft = (id: string | null | undefined) =>
    !!id && index.byId.has(id) && index.sectionOf(id) === 'draft';
  const active = inDraft(activeId) && activeId !== index.ids.draftId ? activeId! : null;
  const selected = inDraft(selection.lastId) ? selection.lastId : null;
  if (active && selected) return selection.at >= lastOpenedAt ? selected : active;
  return active ?? selected ?? null;
}

export interface Place {
  parentId: string;
  position: number;
}

export function insertionPlace(index: TreeIndex, t: string, candidateId: string | null): Place | null {
  const draftId = index.ids.draftId;
  if (!draftId) return null;
  const candidate = index.get(candidateId);
  if (!candidate || candidate.id === draftId) return { parentId: draftId, position: index.children(draftId).length };
  const c = candidate.doc_type;
  const wantsInside = c === 'folder' || (c === 'part' && t !== 'part') || (c === 'chapter' && t === 'scene');
  if (wantsInside && mayNestIn(t, candidate)) return { parentId: candidate.id, position: index.children(candidate.id).length };
  let reached = candidate;
  for (let steps = 0; steps < 1000; steps++) {
    const parent = index.get(reached.parent_id as string | undefined);
    if (!parent || parent.id === draftId || mayNestIn(t, parent)) break;
    reached = parent;
  }
  const parentId = (reached.parent_id as string | undefined) ?? draftId;
  const siblings = index.children(parentId);
  const at = siblings.findIndex((d) => d.id === reached.id);
  return { parentId, position: at < 0 ? siblings.length : at + 1 };
}

/** The front matter pages in the order a book prints them. */
export const FRONT_MATTER_ORDER = ['title_page', 'copyright', 'dedication', 'epigraph', 'foreword', 'preface', 'toc'];

/**
 * Where a new front or back matter page goes, by its kind, directly in
 * Draft: a front matter page among the pages the Draft starts with, after
 * those a book prints before it (a dedication after the copyright, before
 * an epigraph); a back matter page at the Draft's end.
 */
export function matterPlace(index: TreeIndex, docType: string): Place | null {
  const draftId = index.ids.draftId;
  if (!draftId) return null;
  const top = index.children(draftId);
  const rank = FRONT_MATTER_ORDER.indexOf(docType);
  if (rank < 0) return { parentId: draftId, position: top.length };
  let at = 0;
  while (at < top.length) {
    const theirs = FRONT_MATTER_ORDER.indexOf(top[at].doc_type);
    if (theirs < 0 || theirs > rank) break;
    at += 1;
  }
  return { parentId: draftId, position: at };
}

/**
 * Where a new book's story begins in Draft: after the front matter the
 * Draft starts with (the title page and copyright every new book has), so
 * that it prints after them.
 */
export function storyStart(index: TreeIndex): number {
  const draftId = index.ids.draftId;
  if (!draftId) return 0;
  const top = index.children(draftId);
  const first = top.findIndex((d) => !isSpecialPage(d.doc_type));
  return first < 0 ? top.length : first;
}

// ---------------------------------------------------------------------------
// Dragging

/** What the page found under the pointer: the nearest row and its box. */
export interface RowHit {
  id: string;
  top: number;
  height: number;
  left: number;
  depth: number;
}

export interface DragTarget {
  targetId: string;
  indicator: Indicator;
}

/**
 * The drop target for a pointer at (x, y) over `hit`, dragging `draggedId`;
 * `open` tells whether a row is expanded.
 */
export function computeDragTarget(
  index: TreeIndex,
  open: (id: string) => boolean,
  hit: RowHit | null,
  x: number,
  y: number,
  draggedId: string
): DragTarget | null {
  if (!hit) return null;
  const row = index.get(hit.id);
  if (!row) return null;
  if (isSystemFolder(row)) return row.id === draggedId ? null : { targetId: row.id, indicator: 'inside' };

  const t = y - hit.top;
  const h = hit.height;
  let indicator: Indicator;
  if (isContainer(row)) indicator = t < 0.25 * h ? 'before' : t > 0.75 * h ? 'after' : 'inside';
  else indicator = t < 0.5 * h ? 'before' : 'after';
  let target = row;

  if (indicator === 'after' && row.id !== draggedId && open(row.id)) {
    const first = index.shownChildren(row.id).find((d) => d.id !== draggedId);
    if (first) return first.id === draggedId ? null : { targetId: first.id, indicator: 'before' };
  }

  if (indicator === 'after') {
    let d = hit.depth;
    for (let steps = 0; steps < 1000; steps++) {
      const parent = index.get(target.parent_id as string | undefined);
      if (!parent || isSystemFolder(parent)) break;
      const siblings = index.shownChildren(parent.id).filter((s) => s.id !== draggedId || s.id === target.id);
      if (siblings[siblings.length - 1]?.id !== target.id) break;
      if (x >= hit.left + (d - 1) * INDENT_STEP + 8) break;
      target = parent;
      d -= 1;
    }
  }
  if (target.id === draggedId) return null;
  return { targetId: target.id, indicator };
}

export function resolveDropTarget(
  index: TreeIndex,
  targetId: string,
  indicator: Indicator,
  draggedId: string
): Place | null {
  const target = index.get(targetId);
  if (!target) return null;
  if (indicator === 'inside') {
    return { parentId: target.id, position: index.shownChildren(target.id).filter((d) => d.id !== draggedId).length };
  }
  const parentId = target.parent_id as string | undefined;
  if (!parentId) return null;
  const siblings = index.shownChildren(parentId).filter((d) => d.id !== draggedId);
  const at = Math.max(0, siblings.findIndex((d) => d.id === targetId));
  return { parentId, position: indicator === 'before' ? at : at + 1 };
}

export type DropPlan =
  | { type: 'none' }
  | { type: 'trash'; ids: string[] }
  | { type: 'move'; ids: string[]; parentId: string; index: number; batch: boolean }
  | { type: 'restore-move'; id: string; parentId: string; index: number };

/**
 * What a drop does: the rules for a dragged Draft, Research or trash row.
 * `selection` is the ids of the selection that governs the dragged row's
 * section (binder or research).
 */
export function planDrop(
  index: TreeIndex,
  from: Section,
  draggedId: string,
  target: DragTarget | null,
  selection: readonly string[]
): DropPlan {
  const none: DropPlan = { type: 'none' };
  if (!target || target.targetId === draggedId) return none;
  const dragged = index.get(draggedId);
  const targetDoc = index.get(target.targetId);
  const { draftId, researchId, trashId, notesId } = index.ids;

  if (from === 'trash') {
    if (!dragged || !targetDoc || target.targetId === trashId || target.targetId === notesId) return none;
    const place = resolveDropTarget(index, target.targetId, target.indicator, draggedId);
    if (!place) return none;
    const top = index.topAncestor(place.parentId);
    if (top === researchId && !MOVABLE_TYPES.has(dragged.doc_type)) return none;
    if (top === trashId) return none;
    return { type: 'restore-move', id: draggedId, parentId: place.parentId, index: place.position };
  }

  if (!dragged || isSystemFolder(dragged)) return none;
  if (targetDoc && isSystemFolder(targetDoc)) {
    const allowed = from === 'draft' ? [draftId, researchId, trashId] : [draftId, trashId];
    if (!allowed.includes(targetDoc.id)) return none;
  }
  if (index.isInside(target.targetId, draggedId)) return none;
  const useSelection = selection.length > 1 && selection.includes(draggedId);
  if (target.targetId === trashId) return { type: 'trash', ids: useSelection ? [...selection] : [draggedId] };
  if (!targetDoc) return none;
  const place = resolveDropTarget(index, target.targetId, target.indicator, draggedId);
  if (!place) return none;
  const top = index.topAncestor(place.parentId);
  const foreign = from === 'draft' ? researchId : draftId;
  if (top === foreign && !MOVABLE_TYPES.has(dragged.doc_type)) return none;
  if (top === trashId || (top === notesId && place.parentId !== notesId)) return none;
  return {
    type: 'move',
    ids: useSelection ? [...selection] : [draggedId],
    parentId: place.parentId,
    index: place.position,
    batch: useSelection
  };
}

/** Whether moving `id` under `parentId` is refused before any call. */
export function moveRefused(index: TreeIndex, id: string, parentId: string): boolean {
  const doc = index.get(id);
  if (!doc || id === parentId) return true;
  if (index.isInside(parentId, id)) return true;
  return doc.doc_type === 'part' && index.get(parentId)?.doc_type === 'chapter';
}

/**
 * The list of documents with `id` moved to `parentId` at `at` (a new list;
 * the rows given are left as they are): the new siblings are renumbered
 * 0, 1, 2, ... with the item inserted, the old siblings too when the parent
 * changed. `research` orders siblings the way the Research tree shows them.
 */
export function applyLocalMove(
  docs: readonly DocumentRow[],
  ids: SystemIds,
  id: string,
  parentId: string,
  at: number,
  research = false
): DocumentRow[] {
  const index = new TreeIndex(docs, ids);
  const doc = index.get(id);
  if (!doc) return [...docs];
  const oldParent = (doc.parent_id as string | undefined) ?? null;
  const patch = new Map<string, { position: number; parent_id?: string }>();
  const siblings = (research ? index.researchChildren(parentId) : index.children(parentId)).filter((d) => d.id !== id);
  siblings.splice(Math.max(0, Math.min(at, siblings.length)), 0, doc);
  siblings.forEach((d, i) => patch.set(d.id, { position: i }));
  patch.set(id, { ...patch.get(id)!, parent_id: parentId });
  if (oldParent && oldParent !== parentId) {
    (research ? index.researchChildren(oldParent) : index.children(oldParent))
      .filter((d) => d.id !== id)
      .forEach((d, i) => patch.set(d.id, { position: i }));
  }
  return docs.map((d) => {
    const p = patch.get(d.id);
    return p ? ({ ...d, ...p } as DocumentRow) : d;
  });
}

/** Ids of a batch move that may go to `parentId`, in flat order. */
export function batchMoveIds(index: TreeIndex, ids: readonly string[], parentId: string, research: boolean): string[] {
  const order = new Map((research ? getFlatResearchList(index) : getFlatDraftList(index)).map((d, i) => [d.id, i]));
  return ids
    .filter((id) => id !== parentId && !index.isInside(parentId, id) && index.byId.has(id))
    .sort((a, b) => (order.get(a) ?? Infinity) - (order.get(b) ?? Infinity));
}
