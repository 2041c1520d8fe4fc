// Marking every place a term appears across the manuscript: the Draft's
// documents in binder order, each brought up to date from the open editors
// and, when its text was never loaded, read from the backend first.

import { api } from '../../client/api';
import { invoke } from '../../client/transport';
import { appState, findDoc, patchDoc, showToast, type DocumentRow } from '../../stores/app.svelte';
import { showReplacedDocument, syncOpenDocuments } from '../../stores/popoutSync';
import { collapse, markAllInDoc, markAllMessage } from '../../editor/indexEntries';
import type { JsonNode } from '../../editor/content';

const SKIPPED = new Set(['folder', 'note', 'index', 'system_folder']);

/** The documents under the Draft, depth first by position, without folders, notes and index pages. */
export function draftDocuments(docs: readonly DocumentRow[], draftId: string | null): DocumentRow[] {
  if (!draftId) return [];
  const children = new Map<string, DocumentRow[]>();
  for (const d of docs) {
    const key = d.parent_id ?? '';
    const list = children.get(key) ?? [];
    list.push(d);
    children.set(key, list);
  }
  for (const list of children.values()) list.sort((a, b) => Number(a.position ?? 0) - Number(b.position ?? 0));
  const out: DocumentRow[] = [];
  const seen = new Set<string>([draftId]);
  const walk = (id: string) => {
    for (const child of children.get(id) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      out.push(child);
      walk(child.id);
    }
  };
  walk(draftId);
  return out.filter((d) => !SKIPPED.has(d.doc_type ?? ''));
}

function parseDoc(text: string | null | undefined): JsonNode | null {
  const t = (text ?? '').trim();
  if (!t.startsWith('{')) return null;
  try {
    const parsed = JSON.parse(t);
    return parsed && typeof parsed === 'object' && parsed.type === 'doc' ? (parsed as JsonNode) : null;
  } catch {
    return null;
  }
}

/** Marks every place of the term in the Draft and tells the writer how many were added. */
export async function markAllInDraft(rawTerm: string, rawSub: string): Promise<number | null> {
  const term = collapse(rawTerm);
  const sub = collapse(rawSub);
  if (!term) return null;
  try {
    await syncOpenDocuments();
    let added = 0;
    for (const listed of draftDocuments(appState.documents, appState.draftId)) {
      if (listed.content === null || listed.content === undefined) {
        const text = (await invoke<string | null>('get_document_content', { id: listed.id })) ?? '';
        const now = findDoc(listed.id);
        if (now && (now.content === null || now.content === undefined)) patchDoc(listed.id, { content: text });
      }
      const doc = findDoc(listed.id) ?? listed;
      const parsed = parseDoc(doc.content);
      if (!parsed) continue;
      const r = markAllInDoc(parsed, term, sub);
      if (r.added === 0) continue;
      const content = JSON.stringify(r.doc);
      patchDoc(doc.id, { content });
      await api.updateDocumentContent(doc.id, content);
      await showReplacedDocument(doc.id);
      added += r.added;
    }
    showToast(markAllMessage(added, term), 'success');
    return added;
  } catch (err) {
    showToast(`Couldn't mark them all: ${String((err as Error)?.message ?? err)}`);
    return null;
  }
}
