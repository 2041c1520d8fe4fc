// Saving a document's synopsis and notes 500 ms after the last change.
// The text goes into the store at once; the timer belongs to the document
// it was typed in, so switching documents with a save pending sends that
// document's synopsis, notes, label and status at once instead of losing
// them to the next flush of whichever document is current then.

import { api } from '../../client/api';
import { findDoc, flushMetaSave, patchDoc, type DocumentRow } from '../../stores/app.svelte';

export const META_SAVE_MS = 500;

let timer: ReturnType<typeof setTimeout> | null = null;
let pendingId: string | null = null;

async function saveMetaOf(id: string): Promise<void> {
  const doc = findDoc(id);
  if (!doc) return;
  try {
    await api.updateDocumentMeta(doc.id, doc.synopsis ?? '', doc.notes ?? '', doc.label_id ?? null, doc.status_id ?? null);
  } catch {
    // the store keeps the text; the next save tries again
  }
}

/** A change of the synopsis or notes field of `doc`. */
export function editMeta(doc: DocumentRow, field: 'synopsis' | 'notes', text: string): void {
  patchDoc(doc.id, { [field]: text });
  if (timer !== null && pendingId !== doc.id && pendingId !== null) void saveMetaOf(pendingId);
  if (timer !== null) clearTimeout(timer);
  pendingId = doc.id;
  timer = setTimeout(() => {
    timer = null;
    const id = pendingId;
    pendingId = null;
    if (id) void saveMetaOf(id);
  }, META_SAVE_MS);
}

/** The current document became `currentId`: a save pending for another document goes out now. */
export function currentDocChanged(currentId: string | null): Promise<void> {
  if (timer === null || pendingId === null || pendingId === currentId) return Promise.resolve();
  clearTimeout(timer);
  timer = null;
  const id = pendingId;
  pendingId = null;
  return saveMetaOf(id);
}

/** The inspector closes: the pending save goes out with the current document's flush. */
export async function closeMetaEditing(): Promise<void> {
  const id = pendingId;
  if (timer !== null) clearTimeout(timer);
  timer = null;
  pendingId = null;
  if (id) await saveMetaOf(id);
  await flushMetaSave();
}

export function metaSavePending(): string | null {
  return timer === null ? null : pendingId;
}
