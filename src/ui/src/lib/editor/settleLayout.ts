// A long text drawn at once (a chapter opened, a long text set in) is shown
// before all of it is laid out: while the editor carries "se-settling", the
// page lays out and paints only the paragraphs near the view (the style
// sheet gives the others `content-visibility: auto`), and the class goes
// once the frame that shows the text and the next one are drawn, so the
// rest is laid out once the text is on the screen, the block in view held
// where it stands. Scroll positions that depend on the whole layout wait
// for `whenSettled`; a caret scrolled to meanwhile is scrolled to again once
// the text is laid out, and a view that must show a kept place it knows only
// as a scroll offset is laid out whole from the start, its host marking it
// so before the editor is built (WHOLE_LAYOUT_ATTR); a place kept by its
// block is shown among the estimated heights (keptPlace.ts).
//
// A paste is not settled: the editor lays it out whole in the frame that
// shows it, which in WebKit ends sooner than a first frame among estimated
// heights followed by the whole layout two frames later, and shows the
// caret where it stays.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { isPasteOrDrop } from './guards';
import { LARGE_CHANGE } from './nearView';

export const SETTLING_CLASS = 'se-settling';

const waiting = new WeakMap<EditorView, (() => void)[]>();

/** Runs `fn` once the view's text is laid out whole (at once when it is). */
export function whenSettled(view: EditorView, fn: () => void): void {
  const list = waiting.get(view);
  if (list) list.push(fn);
  else fn();
}

// The views whose caret was to be kept in view while they settled: it is
// kept in view again once the heights are real.
const followCaret = new WeakSet<EditorView>();

/** Marks an element whose editors lay their text out whole from the first frame (they are to show a kept place below its start). */
export const WHOLE_LAYOUT_ATTR = 'data-se-whole';

function settle(view: EditorView): void {
  if (waiting.has(view) || view.dom.closest(`[${WHOLE_LAYOUT_ATTR}]`)) return;
  waiting.set(view, []);
  view.dom.classList.add(SETTLING_CLASS);
  // The frame that draws the text (it may come with a later task, the
  // shared copy's), the one after it, then a task.
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => finish(view), 0)));
}

/** The element scrolling `el` (the page's own scrolling element without one). */
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll') return p;
  }
  return (el.ownerDocument.scrollingElement as HTMLElement | null) ?? null;
}

/**
 * The index of the first block of `dom` whose bottom reaches below `top`
 * (the last block when none does): blocks stand in order down the page, so
 * a binary search finds it.
 */
export function firstBlockReaching(dom: Element, top: number): number {
  const kids = dom.children;
  let lo = 0;
  let hi = kids.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (kids[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The text block the writer sees, to hold in place while the rest of the
 * text gets its real heights: the caret's, when it shows, else the first
 * block in view; with its top in the window.
 */
function heldBlock(view: EditorView, box: DOMRect): { el: Element; top: number } | null {
  const shows = (r: DOMRect) => r.bottom > box.top && r.top < box.bottom;
  const $head = view.state.selection.$head;
  if ($head.depth > 0) {
    const el = view.nodeDOM($head.before(1));
    if (el instanceof Element && el.parentElement === view.dom) {
      const r = el.getBoundingClientRect();
      if (shows(r)) return { el, top: r.top };
    }
  }
  const el = view.dom.children[firstBlockReaching(view.dom, box.top)];
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return shows(r) ? { el, top: r.top } : null;
}

function finish(view: EditorView): void {
  const list = waiting.get(view);
  if (!list) return;
  waiting.delete(view);
  if (view.isDestroyed) return;
  // The blocks out of sight take their real heights at once, which moves
  // what shows by their difference from the estimate: the block in view is
  // held where it stands, so the screen does not move.
  const scroller = scrollerOf(view.dom as HTMLElement);
  const page = scroller === view.dom.ownerDocument.scrollingElement;
  const held = scroller ? heldBlock(view, page ? new DOMRect(0, 0, innerWidth, innerHeight) : scroller.getBoundingClientRect()) : null;
  view.dom.classList.remove(SETTLING_CLASS);
  if (scroller && held) {
    const moved = held.el.getBoundingClientRect().top - held.top;
    if (Math.abs(moved) >= 0.5) scroller.scrollTop += moved;
  }
  for (const fn of list) fn();
  if (!followCaret.has(view)) return;
  followCaret.delete(view);
  // The caret was placed and scrolled to among estimated heights (after a
  // long paste, at its end), and the real heights move the place scrolled
  // to. WebKit, putting the caret into a paragraph it had not laid out,
  // types at that paragraph's start while the page's selection still says
  // its end: the page's selection is moved away and set again, which WebKit
  // now places among laid-out paragraphs. Both before the page is drawn
  // again: at the next frame, whose drawing lays the text out
  // whole anyway.
  requestAnimationFrame(() => {
    if (view.isDestroyed) return;
    if (view.hasFocus()) {
      view.dom.ownerDocument.getSelection()?.collapse(view.dom, 0);
      view.focus();
    }
    view.dispatch(view.state.tr.scrollIntoView().setMeta('addToHistory', false));
  });
}

const settleKey = new PluginKey<boolean>('settleLayout');

// Ahead of every other plugin, so that the class is on before the first
// text is drawn (the shared copy draws it as its plugin's view starts).
export const SettleLayout = Extension.create({
  name: 'settleLayout',
  priority: 1000,
  addProseMirrorPlugins() {
    return [
      new Plugin<boolean>({
        key: settleKey,
        // Whether the latest change of the text was a paste or a drop (with
        // what the plugins added to it).
        state: {
          init: () => false,
          apply: (tr, pasted) => (tr.docChanged ? isPasteOrDrop(tr) || (pasted && !!tr.getMeta('appendedTransaction')) : pasted)
        },
        props: {
          handleScrollToSelection: (view) => {
            if (waiting.has(view)) followCaret.add(view);
            return false;
          }
        },
        view(view) {
          settle(view);
          return {
            update(v, prev) {
              if (v.state.doc.content.size - prev.doc.content.size > LARGE_CHANGE && !settleKey.getState(v.state)) settle(v);
            },
            destroy() {
              waiting.delete(view);
              followCaret.delete(view);
            }
          };
        }
      })
    ];
  }
});
