// The binder's store operations: selections, the expansion map, the drag
// state, moves, trash, duplicate, conversion, label, status and export
// scope changes, copying as plain text and the add menus. Changes are
// written into `appState` first and then sent; batches roll back the items
// that failed, one by one.

import { holdKeysForWriting } from '../../editor/heldKeys';
import { api } from '../../client/api';
import {
  addDocuments,
  appState,
  currentProjectGeneration,
  findDoc,
  flushAllPendingSaves,
  flushMetaSave,
  getActiveDoc,
  lastOpened,
  openDocument,
  openForWriting,
  openingClock,
  patchDoc,
  patchDocs,
  projectGenerationIsStale,
  refreshDocTargets,
  refreshDocuments,
  refreshProjectStats,
  showToast,
  type DocumentRow
} from '../../stores/app.svelte';
import { workspaceHooks } from '../../stores/hooks';
import { keepShown, refusedByBook } from '../../stores/refusal.svelte';
import {
  applyLocalMove,
  batchMoveIds,
  computeBinderOrder,
  getAllDescendantDocIds as descendantIds,
  getFlatDraftList,
  getFlatResearchList,
  getScriveningsContentIds as contentIds,
  insertionCandidate,
  insertionPlace,
  isSystemFolder,
  matterPlace,
  moveRefused,
  TreeIndex,
  type ExpansionMap,
  type Indicator,
  type Place
} from './tree';
import { documentPlainText } from './plainText';

// ---------------------------------------------------------------------------
// State

export interface Selection {
  ids: string[];
  lastId: string | null;
}

export const binderState = $state({
  binderSelection: { ids: [] as string[], lastId: null as string | null, at: 0 },
  scriveningsSelection: { ids: [] as string[], lastId: null as string | null } as Selection,
  researchSelection: { ids: [] as string[], lastId: null as string | null } as Selection,
  drag: { draggedId: null as string | null, targetId: null as string | null, indicator: null as Indicator | null },
  expansion: {} as ExpansionMap,
  /** Time of the last drop that ended a binder drag (ms). */
  lastDropAt: 0,
  markdownImporting: false,
  /** A new row whose name the binder opens for editing once it is drawn. */
  renameRequest: null as string | null
});

/** Parts, chapters and scenes are named as soon as they are made. */
const NAMED_AT_ONCE = new Set(['part', 'chapter', 'scene']);

function askRename(doc: DocumentRow | null | undefined, t: string): void {
  if (doc?.id && NAMED_AT_ONCE.has(t)) binderState.renameRequest = doc.id;
}

export const now = openingClock;

export function systemIds() {
  return {
    draftId: appState.draftId,
    notesId: appState.notesId,
    researchId: appState.researchId,
    trashId: appState.trashId
  };
}

export function treeIndex(): TreeIndex {
  return new TreeIndex(appState.documents, systemIds());
}

/** A click within 400 ms after a drop is ignored. */
export function clickSuppressed(at = now()): boolean {
  return at - binderState.lastDropAt < 400;
}

// ---------------------------------------------------------------------------
// Expansion map: kept for the open project, written 400 ms after the last change

let expansionGeneration = 0;
let expansionTimer: ReturnType<typeof setTimeout> | null = null;

export function resetBinderExpansion(): void {
  binderState.expansion = {};
  expansionGeneration += 1;
  if (expansionTimer !== null) clearTimeout(expansionTimer);
  expansionTimer = null;
}

export async function loadBinderExpansion(): Promise<void> {
  const started = expansionGeneration;
  let text: unknown;
  try {
    text = await api.getBinderExpansion();
  } catch {
    return;
  }
  if (started !== expansionGeneration || typeof text !== 'string' || !text) return;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return;
  for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
    if (typeof value === 'boolean' && !(key in binderState.expansion)) binderState.expansion[key] = value;
  }
}

export function setExpanded(id: string, open: boolean): void {
  if (binderState.expansion[id] === open) return;
  binderState.expansion[id] = open;
  if (expansionTimer !== null) clearTimeout(expansionTimer);
  const started = expansionGeneration;
  expansionTimer = setTimeout(() => {
    expansionTimer = null;
    if (started !== expansionGeneration) return;
    api.setBinderExpansion(JSON.stringify(binderState.expansion)).catch(() => {});
  }, 400);
}

/** Installs the expansion hooks the workspace store calls on open and close. */
export function installBinderHooks(): void {
  workspaceHooks.resetBinderExpansion = resetBinderExpansion;
  workspaceHooks.loadBinderExpansion = loadBinderExpansion;
}

// ---------------------------------------------------------------------------
// Selections

export function binderSelect(id: string, mods: { toggle?: boolean; range?: boolean } = {}): void {
  const sel = binderState.binderSelection;
  if (mods.toggle) {
    sel.ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    sel.lastId = id;
  } else if (mods.range && sel.lastId) {
    sel.ids = rangeBetween(getFlatDraftList(treeIndex()).map((d) => d.id), sel.lastId, id);
  } else {
    sel.ids = [id];
    sel.lastId = id;
  }
  sel.at = now();
}

/**
 * The selection as a document opens, from the binder or from elsewhere
 * (Jump to document, search, the outliner): the open row alone, unless it
 * is among the rows selected, so that no row opened before keeps a fill
 * and "+" adds beside the open document. A Draft selection the writer made
 * after asking for this opening (a Control-click while a new row's text was
 * still loading) is theirs and stays.
 */
export function followOpenDocument(id: string | null | undefined): void {
  if (!id) return;
  const tree = treeIndex();
  const section = tree.byId.has(id) ? tree.sectionOf(id) : null;
  const draft = binderState.binderSelection;
  const chosenSince = lastOpened.id === id && draft.at > lastOpened.at;
  if (!chosenSince && section === 'draft') {
    if (!draft.ids.includes(id)) binderState.binderSelection = { ids: [id], lastId: id, at: now() };
  } else if (!chosenSince && (draft.ids.length > 0 || draft.lastId !== null)) {
    binderState.binderSelection = { ids: [], lastId: null, at: now() };
  }
  const research = binderState.researchSelection;
  if (section === 'research') {
    if (!research.ids.includes(id)) binderState.researchSelection = { ids: [id], lastId: id };
  } else if (research.ids.length > 0) {
    binderState.researchSelection = { ids: [], lastId: null };
  }
}

export function researchSelect(id: string, mods: { toggle?: boolean; range?: boolean } = {}): void {
  const sel = binderState.researchSelection;
  if (mods.toggle) {
    sel.ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    sel.lastId = id;
  } else if (mods.range && sel.lastId) {
    sel.ids = rangeBetween(getFlatResearchList(treeIndex()).map((d) => d.id), sel.lastId, id);
  } else {
    sel.ids = [id];
    sel.lastId = id;
  }
}

export function scrivSelect(id: string, mods: { toggle?: boolean; range?: boolean } = {}): void {
  const sel = binderState.scriveningsSelection;
  if (mods.toggle) {
    sel.ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    sel.lastId = id;
  } else if (mods.range && sel.lastId) {
    if (!scrivSelectRange(id)) {
      sel.ids = [id];
      sel.lastId = id;
    }
  } else {
    sel.ids = [id];
    sel.lastId = id;
  }
}

/** Selects the range from the continuous selection's last id; false when there is none. */
export function scrivSelectRange(id: string): boolean {
  const sel = binderState.scriveningsSelection;
  if (!sel.lastId) return false;
  const flat = getFlatDraftList(treeIndex())
    .filter((d) => d.doc_type !== 'folder' && d.doc_type !== 'part' && d.doc_type !== 'note')
    .map((d) => d.id);
  if (!flat.includes(sel.lastId) || !flat.includes(id)) return false;
  sel.ids = rangeBetween(flat, sel.lastId, id);
  return true;
}

function rangeBetween(flat: string[], a: string, b: string): string[] {
  const i = flat.indexOf(a);
  const j = flat.indexOf(b);
  if (i < 0 || j < 0) return [b];
  return flat.slice(Math.min(i, j), Math.max(i, j) + 1);
}

export function getAllDescendantDocIds(id: string): string[] {
  return descendantIds(treeIndex(), id);
}

export function getScriveningsContentIds(id: string): string[] {
  return contentIds(treeIndex(), id);
}

/** The selection that governs actions on Draft rows. */
export function actionSelection(): string[] {
  return appState.activeViewMode === 'scrivenings'
    ? binderState.scriveningsSelection.ids
    : binderState.binderSelection.ids;
}

/** The ids an action on `id` applies to: the selection when it holds more than one id and includes the row. */
export function actionItems(id: string, selection: readonly string[] = actionSelection()): string[] {
  return selection.length > 1 && selection.includes(id) ? [...selection] : [id];
}

// ---------------------------------------------------------------------------
// Moves

export async function moveNode(id: string, parentId: string, index: number): Promise<boolean> {
  if (!localMove(id, parentId, index, false)) return false;
  await api.moveDocument(id, parentId, index);
  await refreshProjectStats();
  return true;
}

function localMove(id: string, parentId: string, index: number, research: boolean): boolean {
  const tree = treeIndex();
  if (!research && moveRefused(tree, id, parentId)) return false;
  if (!tree.get(id)) return false;
  appState.documents = applyLocalMove(appState.documents, systemIds(), id, parentId, index, research);
  return true;
}

export async function moveResearchNode(id: string, parentId: string, index: number): Promise<boolean> {
  if (!localMove(id, parentId, index, true)) return false;
  await api.moveResearchItem(id, parentId, index);
  return true;
}

export async function batchMoveNodes(ids: string[], parentId: string, index: number): Promise<void> {
  const accepted: string[] = [];
  batchMoveIds(treeIndex(), ids, parentId, false).forEach((id) => {
    if (localMove(id, parentId, index + accepted.length, false)) accepted.push(id);
  });
  if (accepted.length > 0) {
    binderState.binderSelection = { ids: accepted, lastId: accepted[accepted.length - 1], at: now() };
  }
  for (let i = 0; i < accepted.length; i++) await api.moveDocument(accepted[i], parentId, index + i);
  await refreshProjectStats();
}

export async function batchMoveResearchNodes(ids: string[], parentId: string, index: number): Promise<void> {
  const list = batchMoveIds(treeIndex(), ids, parentId, true);
  for (let i = 0; i < list.length; i++) await moveResearchNode(list[i], parentId, index + i);
  binderState.researchSelection = { ids: list, lastId: list[list.length - 1] ?? null };
}

// ---------------------------------------------------------------------------
// Trash

function emptyPanesShowing(ids: Set<string>): void {
  for (const pane of appState.panes) {
    if (pane.activeDocId && ids.has(pane.activeDocId)) pane.activeDocId = null;
    if (pane.activeResearchItemId && ids.has(pane.activeResearchItemId)) pane.activeResearchItemId = null;
  }
}

async function afterTrash(): Promise<void> {
  await refreshDocuments();
  await refreshProjectStats();
  const shown = new Set<string>();
  for (const p of appState.panes) if (p.activeDocId) shown.add(p.activeDocId);
  workspaceHooks.dropEditorCache(shown);
}

function withDescendants(ids: string[]): Set<string> {
  const tree = treeIndex();
  const all = new Set(ids);
  for (const id of ids) for (const d of tree.descendants(id)) all.add(d.id);
  return all;
}

export async function trashDocument(id: string): Promise<void> {
  emptyPanesShowing(withDescendants([id]));
  try {
    await api.trashDocument(id);
  } finally {
    await afterTrash();
  }
}

export async function batchTrashDocuments(ids: string[]): Promise<void> {
  emptyPanesShowing(withDescendants(ids));
  try {
    await Promise.all(ids.map((id) => api.trashDocument(id)));
  } finally {
    await afterTrash();
  }
}

export async function restoreDocument(id: string): Promise<void> {
  await api.restoreDocument(id);
  await refreshDocuments();
  await refreshProjectStats();
}

/** The trash row's Restore: what stopped it (its folder deleted since, say) is said in the writer's words. */
export async function restoreFromTrash(id: string): Promise<void> {
  try {
    await restoreDocument(id);
  } catch (err) {
    showToast(err instanceof Error ? err.message : String(err));
  }
}

/** Whether the folder a trashed item was taken from is gone from the book. */
export function trashedFromGoneFolder(id: string): boolean {
  const from = findDoc(id)?.original_parent_id;
  return typeof from === 'string' && !findDoc(from);
}

export async function deleteForever(id: string): Promise<void> {
  await api.deleteDocument(id);
  await refreshDocuments();
  await refreshProjectStats();
}

export async function emptyTrash(): Promise<void> {
  await api.emptyTrash();
  await refreshDocuments();
  await refreshProjectStats();
}

// ---------------------------------------------------------------------------
// Duplicate

export async function duplicateDocuments(ids: string[], research = false): Promise<string[]> {
  try {
    await flushAllPendingSaves();
  } catch (err) {
    console.error('Save before duplicate failed:', err);
  }
  await flushMetaSave();
  const copies = ((await api.duplicateDocuments(ids)) as string[] | null) ?? [];
  await refreshDocuments();
  await refreshDocTargets();
  await refreshProjectStats();
  if (copies.length > 0) {
    const last = copies[copies.length - 1];
    if (research) binderState.researchSelection = { ids: copies, lastId: last };
    else binderState.binderSelection = { ids: copies, lastId: last, at: now() };
  }
  return copies;
}

// ---------------------------------------------------------------------------
// Conversion

export type ConvertTo = 'chapter' | 'scene' | 'part';

const REASONS = [
  ['nested', 'have nested items'],
  ['text', 'have text that would be lost'],
  ['inChapter', 'are nested directly inside a Chapter'],
  ['failed', 'failed to save'],
  ['skipped', 'were already that type or not convertible']
] as const;
type Reason = (typeof REASONS)[number][0];

const SINGLE: Record<Reason, string> = {
  nested: "This can't be converted to a Scene because it has nested items.",
  text: 'This chapter has text that will be lost from the export if converted to a Part.',
  inChapter: "A Part can't be nested directly inside a Chapter. Move it out first.",
  failed: 'Conversion failed. Nothing was saved.',
  skipped: "Nothing to convert. It's already that type."
};

/** Whether stored content holds any text node with non-blank text. */
export function contentHasText(content: string | null | undefined): boolean {
  if (!content) return false;
  let doc: unknown;
  try {
    doc = JSON.parse(content);
  } catch {
    return false;
  }
  const walk = (node: any, depth: number): boolean => {
    if (!node || typeof node !== 'object' || depth > 200) return false;
    if (node.type === 'text' && typeof node.text === 'string' && node.text.trim() !== '') return true;
    return Array.isArray(node.content) && node.content.some((c: unknown) => walk(c, depth + 1));
  };
  return walk(doc, 0);
}

/** The toast a conversion shows, or null when everything converted. */
export function conversionMessage(asked: number, converted: number, counts: Record<Reason, number>): string | null {
  const notConverted = REASONS.reduce((n, [k]) => n + counts[k], 0);
  if (notConverted === 0) return null;
  const occurred = REASONS.filter(([k]) => counts[k] > 0);
  if (asked === 1 && converted === 0 && occurred.length === 1) return SINGLE[occurred[0][0]];
  const reasons = occurred.map(([k, text]) => `${counts[k]} ${text}`).join('; ');
  return converted > 0 ? `Converted ${converted}. Skipped ${notConverted}: ${reasons}.` : `Nothing converted: ${reasons}.`;
}

export async function convertDocuments(ids: string[], to: ConvertTo): Promise<void> {
  const counts: Record<Reason, number> = { nested: 0, text: 0, inChapter: 0, failed: 0, skipped: 0 };
  let converted = 0;
  for (const id of ids) {
    const tree = treeIndex();
    const doc = tree.get(id);
    const t = doc?.doc_type;
    if (!doc || isSystemFolder(doc) || !['chapter', 'scene', 'part', 'folder'].includes(t!)) {
      counts.skipped++;
      continue;
    }
    if ((t === 'folder' && to === 'scene') || t === to) {
      counts.skipped++;
      continue;
    }
    if (to === 'scene' && tree.children(id).length > 0) {
      counts.nested++;
      continue;
    }
    if (to === 'part' && contentHasText(doc.content as string | null)) {
      counts.text++;
      continue;
    }
    if (to === 'part' && tree.get(doc.parent_id as string)?.doc_type === 'chapter') {
      counts.inChapter++;
      continue;
    }
    try {
      await api.updateDocumentType(id, to);
      patchDoc(id, { doc_type: to });
      converted++;
    } catch {
      counts.failed++;
    }
  }
  const text = conversionMessage(ids.length, converted, counts);
  if (text) showToast(text);
}

// ---------------------------------------------------------------------------
// Label, status, export scope, separate book, folder colour

export async function setLabelOrStatus(ids: string[], kind: 'label' | 'status', value: string | null): Promise<void> {
  const items = ids.map((id) => findDoc(id)).filter((d): d is DocumentRow => !!d && d.doc_type !== 'folder' && !isSystemFolder(d));
  let failed = 0;
  for (const item of items) {
    const before = findDoc(item.id) ?? item;
    const old = { label_id: before.label_id ?? null, status_id: before.status_id ?? null };
    patchDoc(item.id, kind === 'label' ? { label_id: value } : { status_id: value });
    const doc = findDoc(item.id) ?? item;
    try {
      await keepShown(
        () => api.updateDocumentMeta(doc.id, doc.synopsis ?? '', doc.notes ?? '', doc.label_id ?? null, doc.status_id ?? null),
        () => patchDoc(item.id, old)
      );
    } catch (err) {
      // Refused by the book as a whole: kept, and held with the bar.
      if (!refusedByBook(err)) failed++;
    }
  }
  if (failed > 0) showToast(`${failed} of ${items.length} could not be saved and kept their ${kind}.`);
}

export async function toggleExcluded(rowId: string, ids: string[]): Promise<void> {
  const row = findDoc(rowId);
  if (!row) return;
  const value = !row.excluded_from_compile;
  const items = ids.map((id) => findDoc(id)).filter((d): d is DocumentRow => !!d);
  const old = new Map(items.map((d) => [d.id, !!d.excluded_from_compile]));
  patchDocs(old.keys(), () => ({ excluded_from_compile: value }));
  const results = await Promise.allSettled(items.map((d) => api.setDocumentExcludedFromCompile(d.id, value)));
  const failed = items.filter((_, i) => results[i].status === 'rejected');
  patchDocs(
    failed.map((d) => d.id),
    (d) => ({ excluded_from_compile: old.get(d.id) })
  );
  if (failed.length === 0) return;
  if (ids.length === 1) showToast(`Couldn't update export scope for "${items[0].name}": try again`);
  else showToast(`Couldn't update export scope for ${failed.length} of ${items.length} items`);
}

export async function toggleSeparateBook(id: string): Promise<void> {
  const doc = findDoc(id);
  if (!doc) return;
  const value = !doc.is_book;
  try {
    await api.setDocumentIsBook(id, value);
    patchDoc(id, { is_book: value });
  } catch {
    showToast('That could not be saved. The book is unchanged.');
  }
}

export const FOLDER_COLORS: { label: string; value: string | null; swatch: string }[] = [
  { label: 'Default', value: null, swatch: '#6b5d4f' },
  { label: 'Amber', value: '#d4a853', swatch: '#d4a853' },
  { label: 'Rose', value: '#c9566b', swatch: '#c9566b' },
  { label: 'Sage', value: '#5a8c6e', swatch: '#5a8c6e' },
  { label: 'Slate', value: '#5a7a94', swatch: '#5a7a94' },
  { label: 'Lavender', value: '#8b7db8', swatch: '#8b7db8' },
  { label: 'Terracotta', value: '#b06840', swatch: '#b06840' }
];

export async function setFolderColor(id: string, color: string | null): Promise<void> {
  patchDoc(id, { folder_color: color });
  await api.updateDocumentColor(id, color);
}

// ---------------------------------------------------------------------------
// Copy as plain text

export async function copyAsPlainText(ids: string[], writeClipboard = defaultClipboard): Promise<void> {
  const tree = treeIndex();
  const order = computeBinderOrder(tree);
  const expanded = new Set<string>();
  for (const id of ids) for (const x of contentIds(tree, id)) expanded.add(x);
  const docs = [...expanded]
    .map((id) => tree.get(id))
    .filter((d): d is DocumentRow => !!d && d.doc_type !== 'note')
    .sort((a, b) => (order.get(a.id) ?? Infinity) - (order.get(b.id) ?? Infinity));
  if (docs.length === 0) {
    showToast('Nothing to copy. Select a chapter, scene, or folder first.');
    return;
  }
  const pieces: string[] = [];
  for (const doc of docs) {
    let content = doc.content as string | null | undefined;
    if (content == null) {
      content = await api.getDocumentContent(doc.id);
      patchDoc(doc.id, { content });
    }
    const text = documentPlainText(content).trim();
    if (!text) continue;
    pieces.push(doc.doc_type === 'scene' ? text : `${doc.name}\n\n${text}`);
  }
  if (pieces.length === 0) {
    showToast('Nothing to copy. The selected document(s) are empty.');
    return;
  }
  const all = pieces.join('\n\n\n');
  await writeClipboard(all);
  const words = all.split(/\s+/).filter(Boolean).length;
  const n = pieces.length;
  showToast(
    `Copied ${n} document${n === 1 ? '' : 's'} (${words.toLocaleString()} words) as plain text.`,
    'success'
  );
}

async function defaultClipboard(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

// ---------------------------------------------------------------------------
// Adding

export const NEW_NAMES: Record<string, string> = {
  folder: 'New Folder',
  chapter: 'New Chapter',
  scene: 'New Scene',
  note: 'New Note',
  part: 'New Part'
};

/** The place the insertion rule gives a new Draft item of type `t`. */
export function draftInsertionPlace(t: string): Place | null {
  const tree = treeIndex();
  const candidate = insertionCandidate(tree, getActiveDoc()?.id, binderState.binderSelection, lastOpened.at);
  return insertionPlace(tree, t, candidate);
}

/** Shows a new item in the tree (its name opened for editing, when named at once), then opens it. */
async function openNew(
  doc: DocumentRow | null | undefined,
  named?: { t: string; parentId: string },
  placeholder = false
): Promise<void> {
  if (!doc?.id) return;
  // Asked before the row shows: its name field comes with it.
  if (named) {
    setExpanded(named.parentId, true);
    askRename(doc, named.t);
  }
  await refreshDocuments();
  const fresh = findDoc(doc.id);
  if (!fresh || fresh.doc_type === 'folder') return;
  // A row named as it is made keeps the caret in its name until Enter.
  if (named && NAMED_AT_ONCE.has(named.t)) await openDocument(fresh);
  else await openForWriting(fresh, placeholder);
}

export async function addDraftItem(t: 'folder' | 'chapter' | 'scene' | 'note' | 'part'): Promise<void> {
  const place = draftInsertionPlace(t);
  if (!place) return;
  const doc = (await api.createDocument(place.parentId, NEW_NAMES[t], t, place.position)) as DocumentRow;
  await openNew(doc, { t, parentId: place.parentId });
}

export async function addChapterOfKind(kind: 'prologue' | 'epilogue'): Promise<void> {
  // Keys typed while the page is made go into it once it shows.
  holdKeysForWriting();
  const place = draftInsertionPlace('chapter');
  if (!place) return;
  const name = kind === 'prologue' ? 'Prologue' : 'Epilogue';
  const doc = (await api.createDocument(place.parentId, name, 'chapter', place.position)) as DocumentRow;
  if (doc?.id) await api.setChapterKind(doc.id, kind);
  await openNew(doc);
}

export async function addFullPageImage(): Promise<void> {
  // Keys typed while the page is made go into it once it shows.
  holdKeysForWriting();
  const place = draftInsertionPlace('chapter');
  if (!place) return;
  const doc = (await api.createSpecialPage(place.parentId, 'full_page_image', place.position)) as DocumentRow;
  await openNew(doc);
}

/** Adds a front or back matter page where its kind goes in the book, whatever is open, its placeholder selected. */
export async function addMatterPage(docType: string): Promise<void> {
  // Keys typed while the page is made go into it once it shows.
  holdKeysForWriting();
  const place = matterPlace(treeIndex(), docType);
  if (!place) return;
  const doc = (await api.createSpecialPage(place.parentId, docType, place.position)) as DocumentRow;
  await openNew(doc, undefined, true);
}

/** Adds a child of `t` at the end of `parentId` (context menu "Add ..."). */
export async function addInside(parentId: string, t: 'folder' | 'chapter' | 'scene' | 'part'): Promise<void> {
  const tree = treeIndex();
  const doc = (await api.createDocument(parentId, NEW_NAMES[t], t, tree.children(parentId).length)) as DocumentRow;
  addDocuments([doc]);
  setExpanded(parentId, true);
  askRename(doc, t);
  if (doc?.id && t !== 'folder') await openDocument(findDoc(doc.id) ?? doc);
}

export async function addSceneBelow(rowId: string): Promise<void> {
  const row = findDoc(rowId);
  const parentId = row?.parent_id as string | undefined;
  if (!parentId) return;
  const doc = (await api.createDocument(parentId, 'New Scene', 'scene', treeIndex().children(parentId).length)) as DocumentRow;
  addDocuments([doc]);
  askRename(doc, 'scene');
  if (doc?.id) await openDocument(findDoc(doc.id) ?? doc);
}

export async function addResearchDocument(parentId: string, t: 'chapter' | 'scene' | 'note'): Promise<void> {
  const doc = (await api.createDocument(parentId, NEW_NAMES[t], t, treeIndex().children(parentId).length)) as DocumentRow;
  await refreshDocuments();
  setExpanded(parentId, true);
  const fresh = doc?.id ? findDoc(doc.id) : undefined;
  if (fresh) await openDocument(fresh);
}

export async function addResearchFolder(parentId: string): Promise<void> {
  const doc = (await api.createResearchFolder(parentId, 'New Folder')) as DocumentRow;
  addDocuments([doc]);
  setExpanded(parentId, true);
}

export async function importResearchFileInto(parentId: string): Promise<void> {
  const doc = (await api.importResearchFileTo(parentId)) as DocumentRow | null;
  if (!doc?.id) return;
  addDocuments([doc]);
  setExpanded(parentId, true);
}

/** Whether the generation is still the one an answer started under. */
export function stillCurrent(started: number): boolean {
  return !projectGenerationIsStale(started);
}
export { currentProjectGeneration };
