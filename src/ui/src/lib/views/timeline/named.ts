// The codex entries named or tagged in documents and everything inside them:
// tags come from the documents' linked entries, names from the page's name
// matcher run over their text.

import { api } from '../../client/api';
import { buildCodexNameMatcher } from '../../codex/matcher';
import { type CodexEntry, type DocumentLike } from './layout';

function textBlocks(node: unknown, out: string[]): void {
  if (!node || typeof node !== 'object') return;
  const n = node as { type?: string; text?: string; content?: unknown[] };
  if (typeof n.text === 'string') {
    out.push(n.text);
    return;
  }
  if (Array.isArray(n.content)) {
    const before = out.length;
    for (const child of n.content) textBlocks(child, out);
    if (out.length > before) out.push('\n');
  }
}

/** The plain text of stored document content (editor JSON). */
export function contentText(content: string | null | undefined): string {
  if (!content) return '';
  try {
    const out: string[] = [];
    textBlocks(JSON.parse(content), out);
    return out.join('');
  } catch {
    return '';
  }
}

export function withDescendants(ids: readonly string[], docs: readonly DocumentLike[]): DocumentLike[] {
  const byParent = new Map<string, DocumentLike[]>();
  for (const d of docs) {
    const p = d.parent_id ?? '';
    if (!byParent.has(p)) byParent.set(p, []);
    byParent.get(p)!.push(d);
  }
  const byId = new Map(docs.map((d) => [d.id, d]));
  const out: DocumentLike[] = [];
  const seen = new Set<string>();
  const walk = (id: string, depth: number) => {
    if (seen.has(id) || depth > 1000) return;
    seen.add(id);
    const d = byId.get(id);
    if (d) out.push(d);
    for (const c of byParent.get(id) ?? []) walk(c.id, depth + 1);
  };
  for (const id of ids) walk(id, 0);
  return out;
}

const contentCache = new Map<string, string>();

async function contentOf(doc: DocumentLike): Promise<string> {
  if (typeof doc.content === 'string' && doc.content) return doc.content;
  const hit = contentCache.get(doc.id);
  if (hit !== undefined) return hit;
  const text = await api.getDocumentContent(doc.id);
  contentCache.set(doc.id, text);
  return text;
}

/** Entry ids named or tagged in the document or anything inside it, in codex order. */
export async function entriesIn(docId: string, docs: readonly DocumentLike[], entries: readonly CodexEntry[]): Promise<string[]> {
  const found = new Set<string>();
  const matcher = entries.length ? buildCodexNameMatcher(entries) : null;
  for (const d of withDescendants([docId], docs)) {
    try {
      const tags = JSON.parse(String(d.linked_entry_ids ?? '[]'));
      if (Array.isArray(tags)) for (const t of tags) if (typeof t === 'string') found.add(t);
    } catch {
      // unreadable tags count as none
    }
    if (matcher && !matcher.empty) {
      for (const hit of matcher.scan(contentText(await contentOf(d))) ?? []) found.add(hit.entryId);
    }
  }
  return entries.map((e) => e.id).filter((id) => found.has(id));
}

export function forgetContent(): void {
  contentCache.clear();
}
