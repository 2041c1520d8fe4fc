// The editor extension that draws search matches: every match tinted, the
// active one marked, moved along with edits and searched again 200 ms after
// the last one. With more than 500 matches only the stretch around the
// visible part of the editor is drawn, so huge result lists stay cheap.

import { Extension, type Editor } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { findMatches, searchPattern, type MatchRange } from './search';

export const RESCAN_MS = 200;
export const DRAW_ALL_LIMIT = 500;
const AROUND_ACTIVE = 250;
const VIEWPORT_MARGIN = 2000;
const PROBE_STEP = 20;
const PROBE_COUNT = 40;

export interface SearchState {
  term: string;
  matchCase: boolean;
  wholeWord: boolean;
  activeIndex: number;
  enabled: boolean;
}

export interface HighlightState {
  decorations: DecorationSet;
  search: SearchState;
  matches: MatchRange[];
  /** The stretch drawn when there are many matches; {0, 0} means "not visible". */
  viewport: MatchRange | null;
  stale: boolean;
}

export type HighlightMeta =
  | { type: 'set'; search: Partial<SearchState>; matches?: MatchRange[]; visible?: boolean }
  | { type: 'rescan' }
  | { type: 'viewport'; viewport: MatchRange | null };

export const searchHighlightKey = new PluginKey<HighlightState>('searchHighlight');

const OFF: SearchState = { term: '', matchCase: false, wholeWord: false, activeIndex: 0, enabled: false };

function clampIndex(i: number, n: number): number {
  if (n === 0) return Math.max(-1, Math.min(i, 0));
  return Math.max(-1, Math.min(i, n - 1));
}

function searchDoc(state: EditorState | { doc: EditorState['doc'] }, s: SearchState): MatchRange[] {
  if (!s.enabled) return [];
  return findMatches(state.doc, searchPattern(s.term, s.matchCase, s.wholeWord));
}

const isEmptyViewport = (v: MatchRange | null) => !!v && v.from === 0 && v.to === 0;

/** The decorations of the matches that are drawn. */
function decorate(doc: EditorState['doc'], matches: MatchRange[], active: number, viewport: MatchRange | null): DecorationSet {
  if (matches.length === 0) return DecorationSet.empty;
  let drawn: number[];
  if (matches.length <= DRAW_ALL_LIMIT) {
    drawn = matches.map((_, i) => i);
  } else if (isEmptyViewport(viewport)) {
    drawn = [];
  } else if (viewport) {
    drawn = [];
    // Matches are in document order: find the first overlapping the viewport.
    let lo = 0;
    let hi = matches.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (matches[mid].to < viewport.from) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < matches.length && matches[i].from <= viewport.to; i++) drawn.push(i);
  } else {
    const a = Math.max(0, active) ;
    drawn = [];
    for (let i = Math.max(0, a - AROUND_ACTIVE); i <= Math.min(matches.length - 1, a + AROUND_ACTIVE); i++) drawn.push(i);
  }
  if (active >= 0 && active < matches.length && !drawn.includes(active)) drawn.push(active);
  const decos = drawn.map((i) =>
    Decoration.inline(matches[i].from, matches[i].to, {
      class: i === active ? 'search-match search-match-active' : 'search-match'
    })
  );
  return DecorationSet.create(doc, decos);
}

function withDecorations(doc: EditorState['doc'], s: Omit<HighlightState, 'decorations'>): HighlightState {
  return { ...s, decorations: s.search.enabled ? decorate(doc, s.matches, s.search.activeIndex, s.viewport) : DecorationSet.empty };
}

function apply(tr: Transaction, prev: HighlightState, state: EditorState): HighlightState {
  const meta = tr.getMeta(searchHighlightKey) as HighlightMeta | undefined;
  if (meta?.type === 'set') {
    const search = { ...prev.search, ...meta.search };
    const matches = meta.matches ?? searchDoc(state, search);
    let viewport = prev.viewport;
    if (meta.visible === false) viewport = { from: 0, to: 0 };
    else if (meta.visible === true && isEmptyViewport(viewport)) viewport = null;
    search.activeIndex = clampIndex(search.activeIndex, matches.length);
    return withDecorations(state.doc, { search, matches, viewport, stale: false });
  }
  if (meta?.type === 'rescan') {
    const matches = searchDoc(state, prev.search);
    const search = { ...prev.search, activeIndex: clampIndex(prev.search.activeIndex, matches.length) };
    return withDecorations(state.doc, { search, matches, viewport: prev.viewport, stale: false });
  }
  if (meta?.type === 'viewport') {
    return withDecorations(state.doc, { ...prev, viewport: meta.viewport });
  }
  if (tr.docChanged && prev.search.enabled) {
    const matches: MatchRange[] = [];
    for (const m of prev.matches) {
      const from = tr.mapping.map(m.from, 1);
      const to = tr.mapping.map(m.to, -1);
      if (to > from) matches.push({ from, to });
    }
    const search = { ...prev.search, activeIndex: clampIndex(prev.search.activeIndex, matches.length) };
    return {
      search,
      matches,
      viewport: prev.viewport,
      stale: true,
      decorations: prev.decorations.map(tr.mapping, tr.doc)
    };
  }
  return prev;
}

/** The range of document positions seen in the editor's visible part, or the empty range when none is visible. */
function seenRange(view: EditorView): MatchRange | null | 'hidden' {
  const dom = view.dom as HTMLElement;
  if (dom.getClientRects().length === 0) return 'hidden';
  const box = dom.getBoundingClientRect();
  let top = Math.max(box.top, 0);
  let bottom = Math.min(box.bottom, window.innerHeight);
  let left = box.left;
  let right = box.right;
  for (let el = dom.parentElement; el; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (/(auto|scroll)/.test(style.overflowY)) {
      const r = el.getBoundingClientRect();
      top = Math.max(top, r.top);
      bottom = Math.min(bottom, r.bottom);
      left = Math.max(left, r.left);
      right = Math.min(right, r.right);
      break;
    }
  }
  if (bottom <= top || right <= left) return { from: 0, to: 0 };
  const x = left + Math.min(200, (right - left) / 2);
  let from: number | null = null;
  let to: number | null = null;
  for (let i = 0, y = top + 1; i < PROBE_COUNT && y < bottom; i++, y += PROBE_STEP) {
    const hit = view.posAtCoords({ left: x, top: y });
    if (hit) {
      from = hit.pos;
      break;
    }
  }
  for (let i = 0, y = bottom - 1; i < PROBE_COUNT && y > top; i++, y -= PROBE_STEP) {
    const hit = view.posAtCoords({ left: x, top: y });
    if (hit) {
      to = hit.pos;
      break;
    }
  }
  if (from === null && to === null) return { from: 0, to: 0 };
  const a = Math.min(from ?? to!, to ?? from!);
  const b = Math.max(from ?? to!, to ?? from!);
  const widen = Math.max(b - a, VIEWPORT_MARGIN);
  return { from: Math.max(0, a - widen), to: Math.min(view.state.doc.content.size, b + widen) };
}

function trackViewport(view: EditorView): { destroy(): void; update(): void } {
  let frame: number | null = null;
  let rescanTimer: ReturnType<typeof setTimeout> | null = null;
  const measure = () => {
    frame = null;
    const st = searchHighlightKey.getState(view.state);
    if (!st || !st.search.enabled || st.matches.length === 0) return;
    if (st.matches.length <= DRAW_ALL_LIMIT && !isEmptyViewport(st.viewport)) return;
    const seen = seenRange(view);
    if (seen === 'hidden') return;
    const cur = st.viewport;
    if (seen && cur && !isEmptyViewport(seen) && !isEmptyViewport(cur) && seen.from >= cur.from && seen.to <= cur.to) return;
    if (seen && cur && seen.from === cur.from && seen.to === cur.to) return;
    view.dispatch(view.state.tr.setMeta(searchHighlightKey, { type: 'viewport', viewport: seen } satisfies HighlightMeta));
  };
  const schedule = () => {
    if (frame !== null) return;
    frame = requestAnimationFrame(measure);
  };
  window.addEventListener('scroll', schedule, true);
  window.addEventListener('resize', schedule);
  return {
    update() {
      const st = searchHighlightKey.getState(view.state);
      if (st?.stale) {
        if (rescanTimer !== null) clearTimeout(rescanTimer);
        rescanTimer = setTimeout(() => {
          rescanTimer = null;
          const now = searchHighlightKey.getState(view.state);
          if (now?.stale && !view.isDestroyed)
            view.dispatch(view.state.tr.setMeta(searchHighlightKey, { type: 'rescan' } satisfies HighlightMeta));
        }, RESCAN_MS);
      }
    },
    destroy() {
      window.removeEventListener('scroll', schedule, true);
      window.removeEventListener('resize', schedule);
      if (frame !== null) cancelAnimationFrame(frame);
      if (rescanTimer !== null) clearTimeout(rescanTimer);
    }
  };
}

export const SearchHighlight = Extension.create({
  name: 'searchHighlight',
  addProseMirrorPlugins() {
    return [
      new Plugin<HighlightState>({
        key: searchHighlightKey,
        state: {
          init: () => ({ decorations: DecorationSet.empty, search: { ...OFF }, matches: [], viewport: null, stale: false }),
          apply: (tr, prev, _old, state) => apply(tr, prev, state)
        },
        props: {
          decorations: (state) => searchHighlightKey.getState(state)?.decorations
        },
        view: (view) => {
          const tracker = trackViewport(view);
          return { update: () => tracker.update(), destroy: () => tracker.destroy() };
        }
      })
    ];
  }
});

// ---------------------------------------------------------------------------
// Operations on an editor

export function highlightState(editor: Editor): HighlightState | undefined {
  if (editor.isDestroyed) return undefined;
  return searchHighlightKey.getState(editor.state);
}

/** Sets the search of an editor (with a ready list of matches, or searched in its document). */
export function setSearch(
  editor: Editor,
  search: Partial<SearchState>,
  matches?: MatchRange[],
  visible?: boolean
): void {
  if (editor.isDestroyed || !highlightState(editor)) return;
  const meta: HighlightMeta = { type: 'set', search: { enabled: true, ...search }, matches, visible };
  editor.view.dispatch(editor.state.tr.setMeta(searchHighlightKey, meta).setMeta('addToHistory', false));
}

export function clearSearch(editor: Editor): void {
  if (editor.isDestroyed || !highlightState(editor)) return;
  const meta: HighlightMeta = { type: 'set', search: { ...OFF }, matches: [] };
  editor.view.dispatch(editor.state.tr.setMeta(searchHighlightKey, meta).setMeta('addToHistory', false));
}

/** The nearest scrolling container of an element, or null. */
export function scrollerOf(el: Element | null, selector = '.editor-scroll, .scriv-scroll'): HTMLElement | null {
  return (el?.closest(selector) as HTMLElement | null) ?? null;
}

/** Scrolls a container so that a document position's top sits one third down it. */
export function scrollToThird(editor: Editor, pos: number, scroller: HTMLElement | null): void {
  if (!scroller || editor.isDestroyed) return;
  let top: number;
  try {
    top = editor.view.coordsAtPos(pos).top;
  } catch {
    return;
  }
  const box = scroller.getBoundingClientRect();
  scroller.scrollTop += top - box.top - box.height / 3;
}

/**
 * Shows one match of a search in an editor: every match highlighted, the
 * numbered one active, selected and scrolled to one third down the
 * scroller. Answers whether that match exists.
 */
export function showSearchMatch(
  editor: Editor,
  o: { term: string; matchCase: boolean; wholeWord: boolean; matchIndex: number; focus: boolean },
  scroller: HTMLElement | null
): boolean {
  if (editor.isDestroyed) return false;
  const matches = findMatches(editor.state.doc, searchPattern(o.term, o.matchCase, o.wholeWord));
  setSearch(editor, { term: o.term, matchCase: o.matchCase, wholeWord: o.wholeWord, activeIndex: o.matchIndex }, matches);
  const match = matches[o.matchIndex];
  if (!match) return false;
  if (o.focus) (editor.view.dom as HTMLElement).focus({ preventScroll: true });
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, match.from, match.to)));
  requestAnimationFrame(() => scrollToThird(editor, match.from, scroller));
  return true;
}
