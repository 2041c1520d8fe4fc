// The stored text of an editor's document, written once per frame while the
// writer types. Nodes are immutable and a change rebuilds only the path from
// the document down to the edited block, so the text of every node is kept
// beside it: a keystroke serialises the one changed paragraph and joins the
// rest from what is kept. The result is the same string as
// `JSON.stringify(doc.toJSON())`.

import type { Node as PMNode } from '@tiptap/pm/model';

const written = new WeakMap<PMNode, string>();
const citations = new WeakMap<PMNode, number>();

/** `JSON.stringify(node.toJSON())`, reusing the text of unchanged nodes. */
export function docJson(node: PMNode): string {
  const kept = written.get(node);
  if (kept !== undefined) return kept;
  let out: string;
  if (node.isText || node.childCount === 0 || node.marks.length > 0) {
    out = JSON.stringify(node.toJSON());
  } else {
    // The same keys in the same order as Node.toJSON: type, attrs, content.
    const head: { type: string; attrs?: unknown } = { type: node.type.name };
    for (const _ in node.attrs) {
      head.attrs = node.attrs;
      break;
    }
    const parts: string[] = [];
    node.forEach((child) => parts.push(docJson(child)));
    out = `${JSON.stringify(head).slice(0, -1)},"content":[${parts.join(',')}]}`;
  }
  // Text nodes are cheap to write and too many to keep.
  if (!node.isText) written.set(node, out);
  return out;
}

/** The citation references in a document, counting again only the changed blocks. */
export function countCitations(node: PMNode): number {
  if (node.type.name === 'citationRef') return 1;
  if (node.isText || node.childCount === 0) return 0;
  const kept = citations.get(node);
  if (kept !== undefined) return kept;
  let n = 0;
  node.forEach((child) => (n += countCitations(child)));
  citations.set(node, n);
  return n;
}
