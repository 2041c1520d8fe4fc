// The place a pane keeps for a document it leaves, told by the text rather
// than by a scroll offset: the block at the top of the view and where its
// top stood from the top of the scroll area. A chapter reopened there is
// drawn as one opened at its top, before the text above the place is laid
// out (the blocks out of sight have estimated heights until the text
// settles, see settleLayout.ts): the view is scrolled so that the block
// stands where it stood, and again in every frame until the text is laid out
// whole, once the engine has laid out the blocks near the view and before it
// paints them, so that every frame that shows the text shows the kept place.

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

/** The writer's own ways of moving the view: once one is used, the view is the writer's. */
const WRITER_MOVES = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;

/**
 * Shows the kept place now and holds it there, in every frame, until the
 * text is laid out whole. The engine lays out the blocks near the view over
 * the first frames (some only a frame or more after it first shows them),
 * and each one laid out takes its real height in place of its estimate,
 * which moves the text under the view: a resize observation of the text,
 * delivered after the engine has laid it out and before it paints, puts the
 * block back each time. WebKit scrolls by whole pixels and the estimated
 * heights put the block a fraction of a pixel off its place, which would
 * draw the text a pixel away from where it stood: the editor element
 * (relatively placed) is offset by that fraction until the text is laid out
 * whole, when the place is put exactly again. An offset, not a padding
 * above the text: a padding would stop the first block's top margin from
 * collapsing through the editor, moving the whole text by that margin as
 * it comes and goes. The writer's own wheel, pointer, keys or touch end
 * the hold. Answers false when the text has no such block; the answered
 * function stops the steps still to come.
 */
export function showPlace(view: EditorView, scroller: HTMLElement, place: KeptPlace): false | (() => void) {
  // The block is laid out from the start, whatever part of it shows: among
  // estimated heights a block that began well above the view would stand
  // wholly above it, never to be laid out until the text settles, and what
  // shows under it would stand where its estimate ends.
  const el = view.dom.children[place.index] as HTMLElement | undefined;
  el?.style.setProperty('content-visibility', 'visible');
  if (!el || !scrollToPlace(view, scroller, place)) {
    el?.style.removeProperty('content-visibility');
    return false;
  }
  const dom = view.dom as HTMLElement;
  let live = true;
  const nudge = (px: number) => {
    if (px) dom.style.setProperty('top', `${px.toFixed(3)}px`);
    else dom.style.removeProperty('top');
  };
  const hold = (exact: boolean) => {
    nudge(0);
    scrollToPlace(view, scroller, place);
    if (exact) return;
    const off = offset(view, scroller, place) ?? 0;
    if (Math.abs(off) > 0.01 && Math.abs(off) < 1) nudge(-off);
  };
  const watch = new ResizeObserver(() => {
    if (live && !view.isDestroyed && dom.isConnected) hold(false);
  });
  const stop = () => {
    live = false;
    watch.disconnect();
    nudge(0);
    el.style.removeProperty('content-visibility');
    for (const type of WRITER_MOVES) scroller.removeEventListener(type, stop, true);
  };
  for (const type of WRITER_MOVES) scroller.addEventListener(type, stop, { capture: true, passive: true });
  watch.observe(dom);
  watch.observe(el);
  whenSettled(view, () => {
    if (!live) return;
    stop();
    if (!view.isDestroyed && dom.isConnected) hold(true);
  });
  return stop;
}
