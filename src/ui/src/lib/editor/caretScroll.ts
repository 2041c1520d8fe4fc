// Keeping the caret in view after a keystroke. The view's own check walks
// from the caret up to the page, reading the box and the computed position
// of every ancestor, and at every keystroke. An editor in a scroll area
// (the pane, a pop-out window, the continuous view) with no other scrolling
// box around the caret's block moves nothing while the caret shows inside
// that area and the window, so then the walk is skipped; otherwise the view
// scrolls as it always does.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, Selection, TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { scrollerOf } from './searchHighlight';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Whether `inner` lies within `outer`, edges included. */
export function boxWithin(inner: Box, outer: Box): boolean {
  return inner.top >= outer.top && inner.bottom <= outer.bottom && inner.left >= outer.left && inner.right <= outer.right;
}

/** The part of an element the view scrolls into: its box less its scroll bars. */
function visibleBox(el: HTMLElement): Box {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.left + el.clientWidth, bottom: r.top + el.clientHeight };
}

function windowBox(doc: Document): Box {
  const vp = doc.defaultView?.visualViewport;
  const html = doc.documentElement;
  return { left: 0, top: 0, right: vp ? vp.width : html.clientWidth, bottom: vp ? vp.height : html.clientHeight };
}

function scrolls(el: Element): boolean {
  const s = getComputedStyle(el);
  return /(auto|scroll|hidden|clip)/.test(`${s.overflowX} ${s.overflowY}`) || /^(fixed|sticky)$/.test(s.position);
}

// The scroll area of each view, once no box between the editor and the
// area scrolls or is pinned; null where another box might.
const areas = new WeakMap<EditorView, HTMLElement | null>();

function scrollArea(view: EditorView): HTMLElement | null {
  const known = areas.get(view);
  if (known !== undefined && (known === null || known.contains(view.dom))) return known;
  let area = scrollerOf(view.dom);
  for (let el: HTMLElement | null = view.dom as HTMLElement; area && el && el !== area; el = el.parentElement) if (scrolls(el)) area = null;
  areas.set(view, area);
  return area;
}

/**
 * Whether the caret of a text selection in a top-level block shows inside
 * the view's scroll area and the window, so that keeping it in view would
 * move nothing. Anything else (a node selection, a caret inside a nested
 * block, no scroll area, a scroll threshold) is left to the view.
 */
export function caretShows(view: EditorView): boolean {
  const sel = view.state.selection;
  if (!(sel instanceof TextSelection) || sel.$head.depth !== 1 || view.someProp('scrollThreshold')) return false;
  const area = scrollArea(view);
  if (!area) return false;
  const caret = view.coordsAtPos(sel.head, 1);
  return boxWithin(caret, visibleBox(area)) && boxWithin(caret, windowBox(view.dom.ownerDocument));
}

/** Skips the view's walk to keep the caret in view while the caret already shows. */
export const CaretInView = Extension.create({
  name: 'caretInView',
  addProseMirrorPlugins() {
    return [new Plugin({ key: new PluginKey('caretInView'), props: { handleScrollToSelection: caretShows } })];
  }
});

/**
 * Page Up (dir -1) and Page Down (dir 1): the editor's scroll area moves by
 * one screen less a line, and the caret with it, keeping its place on the
 * screen and its column. Where the area cannot scroll that far the caret
 * goes on by the rest, to the text's very start or end. WebKitGTK's own
 * paging stops short in a long chapter, so both engines page here.
 */
export function pageMove(view: EditorView, dir: 1 | -1, extend: boolean): boolean {
  const area = scrollerOf(view.dom);
  const { state } = view;
  if (!area || !view.editable) return false;
  let caret: Box;
  try {
    caret = view.coordsAtPos(state.selection.head);
  } catch {
    return false;
  }
  const line = Math.max(8, caret.bottom - caret.top);
  const step = Math.max(line, area.clientHeight - 2 * line);
  const box = visibleBox(area);
  // A caret scrolled out of sight pages from the edge of the area it left.
  const from = Math.min(Math.max((caret.top + caret.bottom) / 2, box.top + line / 2), box.bottom - line / 2);
  const before = area.scrollTop;
  area.scrollTop = before + dir * step;
  const y = from + dir * step - (area.scrollTop - before);
  const start = Selection.atStart(state.doc).from;
  const end = Selection.atEnd(state.doc).to;
  // Past this editor's text, in a scroll area of several (the continuous
  // view's sections), the caret goes on into the editor that the page now
  // shows there.
  const beyond = dir > 0 ? y > view.coordsAtPos(end).bottom : y < view.coordsAtPos(start).top;
  const other = beyond && !extend ? editorAt(area, view, dir, y) : null;
  if (other) {
    other.target.dispatch(other.target.state.tr.setSelection(caretAt(other.target, other.at, caret.left, y, box, dir)));
    other.target.focus();
    return true;
  }
  const $pos = state.doc.resolve(beyond ? (dir > 0 ? end : start) : caretAt(view, 'inside', caret.left, y, box, dir).head);
  const sel = extend ? TextSelection.between(state.selection.$anchor, $pos) : Selection.near($pos, dir);
  view.dispatch(state.tr.setSelection(sel));
  return true;
}

/** The caret at the point (left, y) of a view's text, or at its start or end. */
function caretAt(view: EditorView, at: 'inside' | 'start' | 'end', left: number, y: number, box: Box, dir: 1 | -1): Selection {
  const { doc } = view.state;
  if (at === 'start') return Selection.atStart(doc);
  if (at === 'end') return Selection.atEnd(doc);
  // Above the first line is the very start, below the last the very end.
  const start = Selection.atStart(doc).from;
  const end = Selection.atEnd(doc).to;
  let pos: number;
  if (y < view.coordsAtPos(start).top) pos = start;
  else if (y > view.coordsAtPos(end).bottom) pos = end;
  else {
    const ed = view.dom.getBoundingClientRect();
    const x = Math.min(Math.max(left, ed.left + 1), ed.right - 1);
    const top = Math.min(Math.max(y, box.top + 1), box.bottom - 1);
    pos = view.posAtCoords({ left: x, top })?.pos ?? (dir > 0 ? end : start);
  }
  return Selection.near(doc.resolve(pos), dir);
}

/** The views of the editors shown in a scroll area, in page order. */
function viewsIn(area: HTMLElement): EditorView[] {
  const out: EditorView[] = [];
  for (const el of area.querySelectorAll('.ProseMirror')) {
    const v = (el as unknown as { editor?: { view?: EditorView; isDestroyed?: boolean } }).editor;
    if (v?.view && !v.isDestroyed && v.view.editable && el.getClientRects().length > 0) out.push(v.view);
  }
  return out;
}

/**
 * The editor after (dir 1) or before (dir -1) `view` in its scroll area
 * that the screen's height `y` falls in, with where its caret goes: at the
 * point, or at its start (or end) when `y` falls between two editors.
 */
function editorAt(area: HTMLElement, view: EditorView, dir: 1 | -1, y: number): { target: EditorView; at: 'inside' | 'start' | 'end' } | null {
  const views = viewsIn(area);
  const from = views.indexOf(view);
  if (from < 0) return null;
  const around = dir > 0 ? views.slice(from + 1) : views.slice(0, from).reverse();
  for (const v of around) {
    const r = v.dom.getBoundingClientRect();
    if (r.top <= y && y <= r.bottom) return { target: v, at: 'inside' };
    if (dir > 0 ? r.top > y : r.bottom < y) return { target: v, at: dir > 0 ? 'start' : 'end' };
  }
  return around.length > 0 ? { target: around[around.length - 1], at: dir > 0 ? 'end' : 'start' } : null;
}

/**
 * Control+Home: the caret goes to the text's very start, and the page shows
 * what stands above it (the chapter's title, a section's title row): the
 * scroll area moves to the top of the largest block around the editor that
 * holds no other editor.
 */
export function toTextStart(view: EditorView): boolean {
  view.dispatch(view.state.tr.setSelection(Selection.atStart(view.state.doc)));
  const area = scrollerOf(view.dom);
  if (!area) return true;
  let block: HTMLElement = view.dom as HTMLElement;
  for (let el = block.parentElement; el && el !== area && el.querySelectorAll('.ProseMirror').length === 1; el = el.parentElement) block = el;
  const top = block.getBoundingClientRect().top - visibleBox(area).top;
  area.scrollTop = block === area.firstElementChild ? 0 : Math.max(0, area.scrollTop + top - parseFloat(getComputedStyle(area).paddingTop || '0'));
  return true;
}

/** Page Up and Page Down (with Shift, extending the selection) and Control+Home in an editor of a scroll area. */
export const PageKeys = Extension.create({
  name: 'pageKeys',
  addKeyboardShortcuts() {
    const move = (dir: 1 | -1, extend: boolean) => () => pageMove(this.editor.view, dir, extend);
    return {
      PageDown: move(1, false),
      PageUp: move(-1, false),
      'Shift-PageDown': move(1, true),
      'Shift-PageUp': move(-1, true),
      'Mod-Home': () => toTextStart(this.editor.view)
    };
  }
});
