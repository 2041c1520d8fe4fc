// Marks kept only near the view: in a long chapter the spelling and codex
// marks are worked out for the visible part of the editor plus a margin
// (whole top-level blocks), not for the whole text. Text far from the view
// carries no marks, which keeps the page's elements few and each keystroke
// cheap; the range follows scrolling and the marks of the text coming into
// it are worked out then. Until the view has been measured once (or where
// it cannot be), the range is the whole document.

import type { Node as PMNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';
import { AddMarkStep, RemoveMarkStep } from '@tiptap/pm/transform';
import { DecorationSet, type Decoration, type EditorView } from '@tiptap/pm/view';

export type PosRange = [number, number];

/** A plugin's marks and the range they were worked out for (null: the whole document). */
export interface NearMarks {
  set: DecorationSet;
  range: PosRange | null;
}

/** The marks of the text blocks overlapping from–to. */
export type MarkScan = (doc: PMNode, from: number, to: number) => Decoration[];

/**
 * The part of the document whose marks a change of from–to can alter, for a
 * change that stays inside one text block (null: the whole blocks it touches).
 */
export type MarkWindow = (doc: PMNode, from: number, to: number) => PosRange | null;

/** Marks are worked out this far above and below the window. */
export const NEAR_MARGIN_PX = 800;
/** The range is measured again once the view has scrolled this far since the last time. */
const RESCROLL_PX = 300;
/** A change of at most this many positions around the caret keeps the range. */
const SMALL_CHANGE = 64;
/** Frames in a row a measure is tried again while the editor is not laid out yet. */
const RETRIES = 60;
/**
 * A change longer than this (a long paste) is scanned only this far around
 * the caret, which the view shows after it; the range shrinks to that and
 * the view's next measure scans what else lies near it.
 */
export const LARGE_CHANGE = 8000;

/**
 * The document positions at the top and bottom of the editor's visible part
 * plus `margin` pixels, ordered; null when the editor lies entirely more than
 * the margin outside the window. A point that finds no position stands for
 * the document's start or end, or, when strict, makes the answer null.
 */
export function visibleRange(view: EditorView, margin: number, strict = false): PosRange | null {
  const box = view.dom.getBoundingClientRect();
  const h = window.innerHeight;
  if (box.bottom < -margin || box.top > h + margin) return null;
  const x = box.left + (box.width < 16 ? box.width / 2 : 8);
  const top = Math.min(Math.max(box.top + 1, -margin), box.bottom - 1);
  const bottom = Math.max(Math.min(box.bottom - 1, h + margin), box.top + 1);
  const a = view.posAtCoords({ left: x, top })?.pos;
  const b = view.posAtCoords({ left: x, top: bottom })?.pos;
  // Strict: a point that finds no position (not laid out yet) is no measure.
  if (strict && (a === undefined || b === undefined)) return null;
  const from = a ?? 0;
  const to = b ?? view.state.doc.content.size;
  return from <= to ? [from, to] : [to, from];
}

/** A range grown to whole top-level blocks at both ends. */
export function widenToBlocks(doc: PMNode, range: PosRange): PosRange {
  const size = doc.content.size;
  const a = Math.max(0, Math.min(range[0], size));
  const b = Math.max(0, Math.min(range[1], size));
  const $a = doc.resolve(a);
  const $b = doc.resolve(b);
  return [$a.depth > 0 ? $a.start(1) - 1 : a, $b.depth > 0 ? $b.end(1) + 1 : b];
}

/** The range marks should cover now: the visible part plus the margin, whole blocks; null when unmeasurable. */
export function nearRange(view: EditorView): PosRange | null {
  try {
    const r = visibleRange(view, NEAR_MARGIN_PX, true);
    return r ? widenToBlocks(view.state.doc, r) : null;
  } catch {
    // No layout to measure (a page without rendering): keep what stands.
    return null;
  }
}

/** All marks of a range (the whole document for none). */
export function scanNear(doc: PMNode, range: PosRange | null, scan: MarkScan): NearMarks {
  const [from, to] = range ?? [0, doc.content.size];
  return { set: DecorationSet.create(doc, scan(doc, from, Math.min(to, doc.content.size))), range };
}

/** Replaces the marks of from–to by a fresh scan. */
function rescan(set: DecorationSet, doc: PMNode, from: number, to: number, scan: MarkScan): DecorationSet {
  if (to <= from) return set;
  const old = set.find(from, to);
  return (old.length ? set.remove(old) : set).add(doc, scan(doc, from, to));
}

/** The start and end of the text block around a position (the position itself outside one). */
function blockAround(doc: PMNode, pos: number): PosRange {
  const $p = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)));
  for (let d = $p.depth; d > 0; d--) {
    if ($p.node(d).isTextblock) return [$p.before(d), $p.after(d)];
  }
  return [$p.pos, $p.pos];
}

/**
 * The changed ranges of a transaction, in the new document; a change of
 * marks moves no text but counts too (text set in no language loses its
 * spelling marks).
 */
export function changedRanges(tr: Transaction): PosRange[] {
  const ranges: PosRange[] = [];
  tr.steps.forEach((step, i) => {
    const rest = tr.mapping.slice(i + 1);
    tr.mapping.maps[i].forEach((_os, _oe, ns, ne) => ranges.push([rest.map(ns, -1), rest.map(ne, 1)]));
    if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) {
      const a = rest.map(step.from, -1);
      const b = rest.map(step.to, 1);
      ranges.push([Math.min(a, b), Math.max(a, b)]);
    }
  });
  return ranges;
}

/**
 * The marks a change may have altered, widened until no mark left in the set
 * reaches out of it: the text blocks from–to touches, or the window
 * `around` gives when the change stays inside one block.
 */
function touched(set: DecorationSet, doc: PMNode, a: number, b: number, around?: MarkWindow): PosRange {
  let from = a;
  let to = b;
  for (;;) {
    const w = around?.(doc, from, to) ?? [blockAround(doc, from)[0], blockAround(doc, to)[1]];
    from = w[0];
    to = w[1];
    let wider = false;
    for (const d of set.find(from, to)) {
      if (d.from < from || d.to > to) wider = true;
      from = Math.min(from, d.from);
      to = Math.max(to, d.to);
    }
    if (!wider) return [from, to];
  }
}

/**
 * The marks after a document change: moved along with it, and, given a scan,
 * the text the change touched scanned again where it lies in the range (the
 * text blocks it touched, or the window `around` gives inside one block).
 */
export function mapNear(value: NearMarks, tr: Transaction, scan?: MarkScan, around?: MarkWindow): NearMarks {
  const doc = tr.doc;
  let set = value.set.map(tr.mapping, doc);
  const size = doc.content.size;
  let range: PosRange | null = value.range
    ? [Math.min(tr.mapping.map(value.range[0], -1), size), Math.min(tr.mapping.map(value.range[1], 1), size)]
    : null;
  const changes = changedRanges(tr);
  for (const [a, b] of changes) {
    if (!range || b - a <= LARGE_CHANGE) continue;
    const head = tr.selection.head;
    const at = Math.min(Math.max(head, a), b);
    const [from, to] = widenToBlocks(doc, [
      Math.max(range[0], Math.min(head, at) - LARGE_CHANGE / 2),
      Math.min(range[1], Math.max(head, at) + LARGE_CHANGE / 2)
    ]);
    if (from >= to || (from <= range[0] && to >= range[1])) continue;
    const gone = set.find().filter((d) => d.from < from || d.to > to);
    if (gone.length) set = set.remove(gone);
    range = [Math.max(from, range[0]), Math.min(to, range[1])];
  }
  if (!scan) return { set, range };
  for (const [a, b] of changes) {
    let [from, to] = touched(set, doc, a, b, around);
    if (range) {
      from = Math.max(from, range[0]);
      to = Math.min(to, range[1]);
    }
    set = rescan(set, doc, from, Math.min(to, size), scan);
  }
  return { set, range };
}

/** The marks for a new range: those that left it dropped, the text that came into it scanned. */
export function moveNear(value: NearMarks, doc: PMNode, next: PosRange, scan: MarkScan): NearMarks {
  const size = doc.content.size;
  const [from, to] = [Math.max(0, next[0]), Math.min(next[1], size)];
  const [oldFrom, oldTo] = value.range ?? [0, size];
  let set = value.set;
  const gone = set.find().filter((d) => d.from < from || d.to > to);
  if (gone.length) set = set.remove(gone);
  if (from >= oldTo || to <= oldFrom) return scanNear(doc, [from, to], scan);
  if (from < oldFrom) set = rescan(set, doc, from, oldFrom, scan);
  if (to > oldTo) set = rescan(set, doc, oldTo, to, scan);
  return { set, range: [from, to] };
}

/**
 * Keeps a plugin's range near the view: measures once the view is drawn, after
 * scrolling (once the view moved RESCROLL_PX since the last measure), resizing
 * of the window or of the editor (its width, or its height by RESCROLL_PX), and
 * larger changes or caret jumps outside the range, once per frame, and
 * hands a new range to `move` when it differs. Answers the plugin view's hooks.
 */
export function followView(
  view: EditorView,
  current: () => PosRange | null | undefined,
  move: (range: PosRange) => void
): { update: (prevDoc: PMNode) => void; destroy: () => void } {
  let frame: number | null = null;
  // Where the editor's top stood in the window at the last measure.
  let measuredTop: number | null = null;
  let retries = 0;
  const measure = () => {
    frame = null;
    if (view.isDestroyed || view.composing) return;
    const next = nearRange(view);
    if (!next) {
      if (retries++ < RETRIES) schedule();
      return;
    }
    retries = 0;
    measuredTop = view.dom.getBoundingClientRect().top;
    const now = current();
    if (now && now[0] === next[0] && now[1] === next[1]) return;
    move(next);
  };
  const schedule = () => {
    if (frame === null && !view.isDestroyed) frame = requestAnimationFrame(measure);
  };
  const onScroll = (e: Event) => {
    if (frame !== null) return;
    const t = e.target;
    if (t instanceof Node && t !== document && !t.contains(view.dom)) return;
    if (measuredTop !== null && Math.abs(view.dom.getBoundingClientRect().top - measuredTop) < RESCROLL_PX) return;
    schedule();
  };
  window.addEventListener('scroll', onScroll, true);
  window.addEventListener('resize', schedule);
  // The text can move without a scroll: a narrower pane, fonts or pictures arriving.
  let size: [number, number] | null = null;
  const resized =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver(([entry]) => {
          const { width, height } = entry.contentRect;
          if (!size || width !== size[0] || Math.abs(height - size[1]) >= RESCROLL_PX) {
            size = [width, height];
            schedule();
          }
        });
  resized?.observe(view.dom);
  schedule();
  return {
    update(prevDoc) {
      const state = view.state;
      const range = current();
      if (range === undefined) return;
      const small = Math.abs(prevDoc.content.size - state.doc.content.size) <= SMALL_CHANGE;
      const head = state.selection.head;
      if (range && small && head >= range[0] && head <= range[1]) return;
      schedule();
    },
    destroy() {
      if (frame !== null) cancelAnimationFrame(frame);
      resized?.disconnect();
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', schedule);
    }
  };
}
