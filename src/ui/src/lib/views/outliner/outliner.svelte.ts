// The outliner's transient state and its store operations: the current
// grid folder, renaming, the chip popup, opening, adding and renaming
// documents. Nothing here is kept once the view is left.

import { api } from '../../client/api';
import { addDocuments, appState, findDoc, openDocument, patchDoc, refreshProjectStats, type DocumentRow } from '../../stores/app.svelte';
import { binderState, now, treeIndex } from '../binder/binder.svelte';
import { isDrillable } from './outline';
import { sendMeta } from './synopsisSave';

export const OPEN_DELAY_MS = 280;
export const RENAME_AFTER_CREATE_MS = 50;

export const outliner = $state({
  /** The folder the grid shows (drilled into). */
  gridFolder: null as string | null,
  /** The document whose name is being edited. */
  renamingId: null as string | null,
  /** The chip popup: which kind, for which document, under which box. */
  popup: null as null | { kind: 'status' | 'label'; docId: string; rect: { left: number; top: number; bottom: number } },
  /** A card drag runs. */
  dragging: false,
  /** The card a dragged card would drop into. */
  insideId: null as string | null,
  /** When a rename ended (ms), so that the click ending it opens nothing. */
  renameEndedAt: 0
});

export function resetOutliner(): void {
  outliner.gridFolder = null;
  outliner.renamingId = null;
  outliner.popup = null;
  outliner.dragging = false;
  outliner.insideId = null;
}

/**
 * Opens a document from a card or a title cell: a drillable document that is
 * not a chapter becomes the grid's folder (a multi-selection is reduced to
 * it); anything else opens in the editor.
 */
export async function openFromOutliner(doc: DocumentRow): Promise<void> {
  if (now() - outliner.renameEndedAt < 300 || outliner.renamingId === doc.id) return;
  if (isDrillable(treeIndex(), doc) && doc.doc_type !== 'chapter') {
    drillInto(doc.id);
    return;
  }
  appState.activeViewMode = 'editor';
  await openDocument(doc);
}

/** Makes `id` the grid's folder; a multi-selection is reduced to it. */
export function drillInto(id: string): void {
  outliner.gridFolder = id;
  if (binderState.binderSelection.ids.length > 1) {
    binderState.binderSelection = { ids: [id], lastId: id, at: now() };
  }
}

export async function renameDoc(id: string, name: string): Promise<void> {
  outliner.renamingId = null;
  outliner.renameEndedAt = now();
  const trimmed = name.trim();
  const doc = findDoc(id);
  if (!doc || !trimmed || trimmed === doc.name) return;
  patchDoc(id, { name: trimmed });
  await api.updateDocumentName(id, trimmed);
}

export function cancelRename(): void {
  outliner.renamingId = null;
  outliner.renameEndedAt = now();
}

export const NEW_NAMES: Record<string, string> = { scene: 'New Scene', chapter: 'New Chapter', folder: 'New Folder' };

/** Creates a new scene, chapter or folder at the end of `parentId` and starts renaming it. */
export async function addItem(parentId: string | null, type: 'scene' | 'chapter' | 'folder'): Promise<DocumentRow | null> {
  if (!parentId) return null;
  const position = treeIndex().children(parentId).length;
  const doc = (await api.createDocument(parentId, NEW_NAMES[type], type, position)) as DocumentRow | null;
  if (!doc?.id) return null;
  addDocuments([{ ...doc, parent_id: doc.parent_id ?? parentId }]);
  setTimeout(() => (outliner.renamingId = doc.id), RENAME_AFTER_CREATE_MS);
  void refreshProjectStats();
  return doc;
}

/** Sets a status or label (null for none) and sends the meta with the other values kept. */
export async function setChip(docId: string, kind: 'status' | 'label', value: string | null): Promise<void> {
  if (!patchDoc(docId, kind === 'status' ? { status_id: value } : { label_id: value })) return;
  await sendMeta(findDoc(docId)!);
}

/** Where a popup of height `h` goes under a chip: 6 px below, else above it, never above 8 px. */
export function popupTop(rect: { top: number; bottom: number }, h: number, windowHeight: number): number {
  const below = rect.bottom + 6;
  if (below + h <= windowHeight - 8) return below;
  return Math.max(8, rect.top - 6 - h);
}
