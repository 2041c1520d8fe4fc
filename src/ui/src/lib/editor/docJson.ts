// The stored text of an editor's document, written once per frame while the
// writer types. Nodes are immutable and a change rebuilds only the path from
// the document down to the edited block, so the text of every node is kept
// beside it: a keystroke serialises the one changed paragraph and joins the
// rest from what is kept. A node with many children (a long chapter's
// paragraphs) keeps its children's text joined in runs as well, so a
// keystroke joins one run again instead of every paragraph, and the runs
// are put together without copying them into one new block of memory (the
// engine copies them once something reads the characters, as a save does).
// The result is the same string as `JSON.stringify(doc.toJSON())`.

import type { Node as PMNode } from '@tiptap/pm/model';

const written = new WeakMap<PMNode, string>();
const citations = new WeakMap<PMNode, number>();

/** Children of one node past which their text is joined in runs. */
const RUNS_FROM = 64;
/** A run ends after about one child in this many (see `endsRun`). */
const RUN_SPREAD = 24;

interface Run {
  nodes: PMNode[];
  text: string;
}

// A run is known by its first child and holds while it has the same children.
const runs = new WeakMap<PMNode, Run>();
// Where runs end depends on the children themselves, not on their places, so
// a paragraph added or taken out changes only the run around it.
const marks = new WeakMap<PMNode, boolean>();

function endsRun(node: PMNode): boolean {
  let end = marks.get(node);
  if (end === undefined) marks.set(node, (end = Math.random() * RUN_SPREAD < 1));
  return end;
}

/** The children's text joined by commas, from kept runs where the children are the same. */
function joinedChildren(node: PMNode): string {
  let out = '';
  let start = 0;
  const n = node.childCount;
  while (start < n) {
    let end = start;
    while (end < n - 1 && !endsRun(node.child(end))) end++;
    const first = node.child(start);
    const kept = runs.get(first);
    let same = kept !== undefined && kept.nodes.length === end - start + 1;
    for (let i = start; same && i <= end; i++) same = kept!.nodes[i - start] === node.child(i);
    let text: string;
    if (same) text = kept!.text;
    else {
      const nodes: PMNode[] = [];
      const parts: string[] = [];
      for (let i = start; i <= end; i++) {
        const child = node.child(i);
        nodes.push(child);
        parts.push(docJson(child));
      }
      text = parts.join(',');
      runs.set(first, { nodes, text });
    }
    // Concatenation, unlike join, keeps the runs where they are.
    out = start === 0 ? text : out + ',' + text;
    start = end + 1;
  }
  return out;
}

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
    let content: string;
    if (node.childCount >= RUNS_FROM) content = joinedChildren(node);
    else {
      const parts: string[] = [];
      node.forEach((child) => parts.push(docJson(child)));
      content = parts.join(',');
    }
    out = JSON.stringify(head).slice(0, -1) + ',"content":[' + content + ']}';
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
