// The All Comments view's list: filtering by text or document name, and
// grouping by document in the order the documents first occur.

export interface DocumentComment {
  id: string;
  document_id: string;
  anchor_id: string;
  content: string;
  author?: string | null;
  created_at: string;
  is_resolved: boolean;
}

export interface CommentGroup {
  docId: string;
  name: string;
  comments: DocumentComment[];
}

export const UNKNOWN_DOCUMENT = 'Unknown document';

export function groupComments(
  comments: readonly DocumentComment[],
  names: ReadonlyMap<string, string>,
  search: string
): CommentGroup[] {
  const q = search.trim().toLowerCase();
  const groups = new Map<string, CommentGroup>();
  for (const c of comments) {
    const name = names.get(c.document_id) ?? UNKNOWN_DOCUMENT;
    if (q && !c.content.toLowerCase().includes(q) && !name.toLowerCase().includes(q)) continue;
    let g = groups.get(c.document_id);
    if (!g) groups.set(c.document_id, (g = { docId: c.document_id, name, comments: [] }));
    g.comments.push(c);
  }
  return [...groups.values()];
}

/** The creation date as short month, day and year in the writer's locale. */
export function commentDate(createdAt: string): string {
  const t = createdAt.includes('T') || !createdAt.includes(' ') ? createdAt : createdAt.replace(' ', 'T');
  const d = new Date(t);
  if (Number.isNaN(d.getTime())) return createdAt;
  return d.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}

/** The header's level as room shrinks: 0 wide, 1 compact, 2 most compact. */
export function headerLevel(width: number): 0 | 1 | 2 {
  if (width >= 640) return 0;
  if (width >= 420) return 1;
  return 2;
}
