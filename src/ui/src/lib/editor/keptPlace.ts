// The place a pane keeps for a document it leaves, told by the text rather
// than by a scroll offset: the block at the top of the view and where its
// top stood from the top of the scroll area. A chapter reopened there is
// drawn as one opened at its top, before the text above the place is laid
// out (the blocks out of sight have estimated heights until the text
// settles, see settleLayout.ts): the view is scrolled so that the block
// stands where it stood, and again in the first frame, once the engine has
// laid out the blocks near the view and before it paints them, so the first
// frame that shows the text shows the kept place. The settling that follows
// holds the block in view where it stands.

import type { EditorView } from '@tiptap/pm/view';
import { firstBlockReaching, whenSettled } from './settleLayout';

export interface KeptPlace {
  /** Index of the top-level block at the top of the view. */
  index: number;
  /** Where its top stood from the top of the scroll area (negative when it began above it). */
  top: number;
}

/** The block at the top of `scroller`'s view of `view`, and where its top stands; null when nothing shows. */
export function placeInView(view: EditorView, scroller: HTMLElement): KeptPlace | null {
  const dom = view.dom;
  if (!dom.isConnected) return null;
  const box = scroller.getBoundingClientRect();
  const kids = dom.children;
  if (kids.length === 0 || box.height === 0) return null;
  const lo = firstBlockReaching(dom, box.top);
  const r = kids[lo].getBoundingClientRect();
  if (r.top >= box.bottom || r.bottom <= box.top) return null;
  return { index: lo, top: r.top - box.top };
}

/** Scrolls `scroller` so that the kept block stands where it stood; false when the text has no such block. */
export function scrollToPlace(view: EditorView, scroller: HTMLElement, place: KeptPlace): boolean {
  const moved = offset(view, scroller, place);
  if (moved === null) return false;
  // WebKit drops the fraction of a scroll offset it is given.
  if (Math.abs(moved) >= 0.5) scroller.scrollTop = Math.round(scroller.scrollTop + moved);
  return true;
}

/** How far the block of `place` stands below where it stood, in pixels (null without it). */
function offset(view: EditorView, scroller: HTMLElement, place: KeptPlace): number | null {
  const el = view.dom.children[place.index];
  return el ? el.getBoundingClientRect().top - scroller.getBoundingClientRect().top - place.top : null;
}

/**
 * Shows the kept place now and again in the first frame, after the engine
 * has laid out what is near the view and before it paints (a resize
 * observation is delivered there, and what it changes is laid out before
 * the paint). WebKit scrolls by whole pixels and the estimated heights put
 * the block a fraction of a pixel off its place, which would draw the text
 * a pixel away from where it stood: `pad`, an element above the text with
 * no padding of its own, takes that fraction as its top padding until the
 * text is laid out whole, when the place is put exactly again (unless the
 * writer has scrolled meanwhile). Answers false when the text has no such
 * block; the answered function stops the steps still to come.
 */
export function showPlace(view: EditorView, scroller: HTMLElement, place: KeptPlace, pad: HTMLElement): false | (() => void) {
  if (!scrollToPlace(view, scroller, place)) return false;
  const el = view.dom.children[place.index];
  let live = true;
  const unpad = () => {
    pad.style.removeProperty('padding-top');
  };
  const watch = new ResizeObserver(() => {
    watch.disconnect();
    if (!live || view.isDestroyed || !el.isConnected) return;
    scrollToPlace(view, scroller, place);
    const off = offset(view, scroller, place) ?? 0;
    const rest = ((-off % 1) + 1) % 1;
    if (rest > 0.02 && rest < 0.98) {
      pad.style.setProperty('padding-top', `${rest.toFixed(3)}px`);
      scrollToPlace(view, scroller, place);
    }
    whenSettled(view, () => {
      unpad();
      if (!live || view.isDestroyed || !el.isConnected) return;
      const now = offset(view, scroller, place);
      if (now !== null && Math.abs(now) < 2) scrollToPlace(view, scroller, place);
    });
  });
  watch.observe(el);
  return () => {
    live = false;
    watch.disconnect();
    unpad();
  };
}
