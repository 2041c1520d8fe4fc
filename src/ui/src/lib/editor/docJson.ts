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

/**
 * What is worked out per child of nodes with many children, kept for each
 * such node. A keystroke makes a new node with the same children but one, so
 * its table is built from an earlier node's: that node is found through the
 * new node's first or last child, which most changes leave alone, and only
 * the children between the first and the last that differ are looked at
 * again. No step goes through all the children but one comparison of each.
 */
class ChildTables<T> {
  private tables = new WeakMap<PMNode, T>();
  // A child, and a node it opens or closes (the latest one given).
  private opened = new WeakMap<PMNode, PMNode>();
  private closed = new WeakMap<PMNode, PMNode>();

  get(node: PMNode): T | undefined {
    return this.tables.get(node);
  }

  set(node: PMNode, table: T): void {
    this.tables.set(node, table);
    this.opened.set(node.firstChild!, node);
    this.closed.set(node.lastChild!, node);
  }

  /** An earlier node with a table that shares the node's first or last child. */
  earlier(node: PMNode): { base: PMNode; table: T } | null {
    for (const base of [this.opened.get(node.firstChild!), this.closed.get(node.lastChild!)]) {
      const table = base && this.tables.get(base);
      if (table) return { base: base!, table };
    }
    return null;
  }
}

/**
 * Where two nodes' children differ: the children from `start` on, up to
 * `endA` in `a` and `endB` in `b` (not counting those); the rest are the
 * same nodes in both.
 */
function changedChildren(a: PMNode, b: PMNode): { start: number; endA: number; endB: number } {
  const ca = a.content.content;
  const cb = b.content.content;
  let start = 0;
  while (start < ca.length && start < cb.length && ca[start] === cb[start]) start++;
  let endA = ca.length;
  let endB = cb.length;
  while (endA > start && endB > start && ca[endA - 1] === cb[endB - 1]) {
    endA--;
    endB--;
  }
  return { start, endA, endB };
}

// Where runs end depends on the children themselves, not on their places, so
// a paragraph added or taken out changes only the run around it.
const marks = new WeakMap<PMNode, boolean>();

function endsRun(node: PMNode): boolean {
  let end = marks.get(node);
  if (end === undefined) marks.set(node, (end = Math.random() * RUN_SPREAD < 1));
  return end;
}

/** A node's children in runs: the index of each run's last child, and the run's text. */
interface Runs {
  ends: number[];
  texts: string[];
}

const runTables = new ChildTables<Runs>();

/** Joins the children's text in runs from `from` to `to` (whose last ends a run), onto `runs`. */
function joinRuns(node: PMNode, from: number, to: number, runs: Runs): void {
  let start = from;
  while (start <= to) {
    let end = start;
    while (end < to && !endsRun(node.child(end))) end++;
    const parts: string[] = [];
    for (let i = start; i <= end; i++) parts.push(docJson(node.child(i)));
    runs.ends.push(end);
    runs.texts.push(parts.join(','));
    start = end + 1;
  }
}

/**
 * The runs of a node's children: a run ends at a child that `endsRun` and at
 * the last child. Taken from an earlier node's runs where the children are
 * the same: the runs before the first changed child (but the earlier node's
 * last, which ended only because nothing followed), and those after a
 * run's end that lies past the changed children.
 */
function runsOf(node: PMNode): Runs {
  const kept = runTables.get(node);
  if (kept) return kept;
  const runs: Runs = { ends: [], texts: [] };
  const n = node.childCount;
  const earlier = runTables.earlier(node);
  if (!earlier) {
    joinRuns(node, 0, n - 1, runs);
  } else {
    const old = earlier.table;
    const { start, endA, endB } = changedChildren(earlier.base, node);
    const shift = endB - endA;
    let head = 0;
    while (head < old.ends.length - 1 && old.ends[head] < start) head++;
    // The first run kept after the changed children: the one after a run's end at or past endA.
    let tail = old.ends.length;
    while (tail > head + 1 && old.ends[tail - 2] >= endA) tail--;
    runs.ends = old.ends.slice(0, head);
    runs.texts = old.texts.slice(0, head);
    const from = head > 0 ? old.ends[head - 1] + 1 : 0;
    const to = tail < old.ends.length ? old.ends[tail - 1] + shift : n - 1;
    joinRuns(node, from, to, runs);
    for (let i = tail; i < old.ends.length; i++) {
      runs.ends.push(old.ends[i] + shift);
      runs.texts.push(old.texts[i]);
    }
  }
  runTables.set(node, runs);
  return runs;
}

/** The children's text joined by commas, from kept runs where the children are the same. */
function joinedChildren(node: PMNode): string {
  const { texts } = runsOf(node);
  // Concatenation, unlike join, keeps the runs where they are.
  let out = texts[0];
  for (let i = 1; i < texts.length; i++) out = out + ',' + texts[i];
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

/** The citation references of each child of a node with many children, and their sum. */
interface Counts {
  each: number[];
  total: number;
}

const countTables = new ChildTables<Counts>();

function countsOf(node: PMNode): Counts {
  const kept = countTables.get(node);
  if (kept) return kept;
  const earlier = countTables.earlier(node);
  const old = earlier?.table ?? { each: [], total: 0 };
  // Without an earlier node every child counts as changed.
  const { start, endA, endB } = earlier ? changedChildren(earlier.base, node) : { start: 0, endA: 0, endB: node.childCount };
  const changed: number[] = [];
  let total = old.total;
  for (let i = start; i < endA; i++) total -= old.each[i];
  for (let i = start; i < endB; i++) {
    const c = countCitations(node.child(i));
    changed.push(c);
    total += c;
  }
  const each = old.each.slice(0, start).concat(changed, old.each.slice(endA));
  const counts = { each, total };
  countTables.set(node, counts);
  return counts;
}

/** The citation references in a document, counting again only the changed blocks. */
export function countCitations(node: PMNode): number {
  if (node.type.name === 'citationRef') return 1;
  if (node.isText || node.childCount === 0) return 0;
  if (node.childCount >= RUNS_FROM) return countsOf(node).total;
  const kept = citations.get(node);
  if (kept !== undefined) return kept;
  let n = 0;
  node.forEach((child) => (n += countCitations(child)));
  citations.set(node, n);
  return n;
}
