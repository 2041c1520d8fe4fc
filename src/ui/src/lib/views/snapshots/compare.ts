// Comparing a snapshot's text with the current text, word by word.
//
// Both documents (editor JSON) become token lists: runs of white space and
// runs of other characters, with a line-break token before every text
// block after the first; each token keeps its position in its document as
// the editor counts them. Common ends are set aside and the middle compared
// with Myers' difference. Only the diagonals each step reached are kept, and
// past `MAX_EDITS` edits the unmatched middle is reported as one change, so
// two unrelated long texts cost bounded time and memory.

export const MAX_TOKENS = 120_000;
export const MAX_EDITS = 2_000;

export interface Token {
  text: string;
  /** Position in its document; null for line breaks. */
  pos: number | null;
  kind: 'ws' | 'word' | 'br';
}

export interface JsonDoc {
  type: string;
  text?: string;
  content?: JsonDoc[];
}

export interface SchemaShape {
  /** Node types without content (images, hard breaks…). */
  leaves: string[];
  /** Node types that hold inline content (paragraphs, headings…). */
  textblocks: string[];
}

export function tokenize(doc: JsonDoc, shape: SchemaShape): Token[] {
  const leaves = new Set(shape.leaves);
  const textblocks = new Set(shape.textblocks);
  const out: Token[] = [];
  let blocks = 0;
  const runs = /\s+|\S+/gu;
  const walk = (node: JsonDoc, pos: number): number => {
    if (node.type === 'text') {
      const text = node.text ?? '';
      for (const m of text.matchAll(runs)) {
        out.push({ text: m[0], pos: pos + m.index!, kind: /^\s/u.test(m[0]) ? 'ws' : 'word' });
      }
      return pos + text.length;
    }
    if (leaves.has(node.type)) return pos + 1;
    if (textblocks.has(node.type)) {
      if (blocks > 0) out.push({ text: '\n', pos: null, kind: 'br' });
      blocks += 1;
    }
    let inner = pos + 1;
    for (const kid of node.content ?? []) inner = walk(kid, inner);
    return inner + 1;
  };
  let p = 0;
  for (const kid of doc.content ?? []) p = walk(kid, p);
  return out;
}

export type Op = 'eq' | 'snap' | 'cur';
export interface Run {
  op: Op;
  tokens: Token[];
}

/**
 * Myers' greedy forward search over a[lo..] and b[lo..] (common ends
 * already removed), keeping each step's diagonals; then the backtrack.
 * Answers null when more than `maxEdits` edits are needed.
 */
function myers(a: Token[], b: Token[], maxEdits: number): Op[] | null {
  const n = a.length;
  const m = b.length;
  const max = Math.min(n + m, maxEdits);
  const trace: Int32Array[] = [];
  let v = new Int32Array(3);
  const at = (arr: Int32Array, d: number, k: number) => arr[k + d];
  let found = -1;
  outer: for (let d = 0; d <= max; d++) {
    const next = new Int32Array(2 * d + 1);
    for (let k = -d; k <= d; k += 2) {
      let x: number;
      const prev = d === 0 ? null : v;
      if (!prev) x = 0;
      else if (k === -d || (k !== d && at(prev, d - 1, k - 1) < at(prev, d - 1, k + 1))) x = at(prev, d - 1, k + 1);
      else x = at(prev, d - 1, k - 1) + 1;
      let y = x - k;
      while (x < n && y < m && a[x].text === b[y].text) {
        x++;
        y++;
      }
      next[k + d] = x;
      if (x >= n && y >= m) {
        trace.push(next);
        found = d;
        break outer;
      }
    }
    trace.push(next);
    v = next;
  }
  if (found < 0) return null;
  // Backtrack from (n, m).
  const ops: Op[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const prev = trace[d - 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(prev, d - 1, k - 1) < at(prev, d - 1, k + 1));
    const pk = down ? k + 1 : k - 1;
    const px = at(prev, d - 1, pk);
    const py = px - pk;
    while (x > px && y > py) {
      ops.push('eq');
      x--;
      y--;
    }
    if (down) {
      ops.push('cur');
      y--;
    } else {
      ops.push('snap');
      x--;
    }
  }
  while (x > 0 && y > 0) {
    ops.push('eq');
    x--;
    y--;
  }
  return ops.reverse();
}

/** Runs of equal, snapshot-only and current-only tokens; null when a list is too long to compare. */
export function diffTokens(snap: Token[], cur: Token[], maxEdits = MAX_EDITS): Run[] | null {
  if (snap.length > MAX_TOKENS || cur.length > MAX_TOKENS) return null;
  let head = 0;
  while (head < snap.length && head < cur.length && snap[head].text === cur[head].text) head++;
  let tail = 0;
  while (
    tail < snap.length - head &&
    tail < cur.length - head &&
    snap[snap.length - 1 - tail].text === cur[cur.length - 1 - tail].text
  )
    tail++;
  const a = snap.slice(head, snap.length - tail);
  const b = cur.slice(head, cur.length - tail);
  const runs: Run[] = [];
  const push = (op: Op, t: Token) => {
    const last = runs[runs.length - 1];
    if (last && last.op === op) last.tokens.push(t);
    else runs.push({ op, tokens: [t] });
  };
  for (let i = 0; i < head; i++) push('eq', snap[i]);
  const ops = myers(a, b, maxEdits);
  if (ops) {
    let i = 0;
    let j = 0;
    for (const op of ops) {
      if (op === 'eq') {
        push('eq', a[i++]);
        j++;
      } else if (op === 'snap') push('snap', a[i++]);
      else push('cur', b[j++]);
    }
  } else {
    for (const t of a) push('snap', t);
    for (const t of b) push('cur', t);
  }
  for (let i = snap.length - tail; i < snap.length; i++) push('eq', snap[i]);
  return runs;
}

export interface ChangeGroup {
  /** Snapshot text the current text lacks: what a restore brings back. */
  ranges: { from: number; to: number }[];
  /** Current text the snapshot lacks: what a restore takes away. */
  removed: string;
  /** Where in the snapshot the removed text belongs. */
  anchor: number;
}

export function changeGroups(runs: Run[]): ChangeGroup[] {
  const snapTokens: Token[] = [];
  for (const r of runs) if (r.op !== 'cur') snapTokens.push(...r.tokens);
  const anchorAt = (si: number): number => {
    for (let k = si; k < snapTokens.length; k++) if (snapTokens[k].pos !== null) return snapTokens[k].pos!;
    for (let k = si - 1; k >= 0; k--) {
      const t = snapTokens[k];
      if (t.pos !== null) return t.pos + t.text.length;
    }
    return 1;
  };
  const groups: ChangeGroup[] = [];
  let open: ChangeGroup | null = null;
  let si = 0;
  for (const run of runs) {
    if (run.op === 'eq') {
      if (open && run.tokens.every((t) => t.kind === 'ws')) open.removed += ' ';
      else open = null;
      si += run.tokens.length;
      continue;
    }
    if (!open) {
      open = { ranges: [], removed: '', anchor: anchorAt(si) };
      groups.push(open);
    }
    if (run.op === 'snap') {
      for (const t of run.tokens) {
        if (t.pos === null) continue;
        const last = open.ranges[open.ranges.length - 1];
        if (last && last.to === t.pos) last.to = t.pos + t.text.length;
        else open.ranges.push({ from: t.pos, to: t.pos + t.text.length });
      }
      si += run.tokens.length;
    } else {
      open.removed += run.tokens.map((t) => (t.kind === 'br' ? ' ' : t.text)).join('');
    }
  }
  return groups
    .map((g) => ({ ...g, removed: g.removed.replace(/\s+/gu, ' ').trim() }))
    .filter((g) => g.ranges.length > 0 || g.removed !== '');
}

export interface Comparison {
  /** Null when a text was too long to compare. */
  groups: ChangeGroup[] | null;
  sameText: boolean;
}

export function compareDocs(snap: JsonDoc, cur: JsonDoc, shape: SchemaShape, maxEdits = MAX_EDITS): Comparison {
  const runs = diffTokens(tokenize(snap, shape), tokenize(cur, shape), maxEdits);
  if (!runs) return { groups: null, sameText: false };
  const groups = changeGroups(runs);
  return { groups, sameText: groups.length === 0 };
}

/** Whether the chapter image matches: no record, or the recorded one ("" counting as none) is the current one. */
export function sameImage(recorded: string | null | undefined, current: string | null | undefined): boolean {
  if (recorded === null || recorded === undefined) return true;
  return (recorded || null) === (current || null);
}
