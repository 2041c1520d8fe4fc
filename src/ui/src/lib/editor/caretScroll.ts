// Keeping the caret in view after a keystroke. The view's own check walks
// from the caret up to the page, reading the box and the computed position
// of every ancestor, and at every keystroke. An editor in a scroll area
// (the pane, a pop-out window, the continuous view) with no other scrolling
// box around the caret's block moves nothing while the caret shows inside
// that area and the window, so then the walk is skipped; otherwise the view
// scrolls as it always does.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state';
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
