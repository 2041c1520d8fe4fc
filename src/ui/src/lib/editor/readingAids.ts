// Reading aids of the manuscript editors: focus dimming (everything but the
// current paragraph or sentence fades; the style sheet fades the other
// blocks, only the current block is decorated), formatting marks drawn near the
// visible part of the page, white-space flags, and the typewriter scroll
// (the line being written kept near the middle of the view).

import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { visibleRange, widenToBlocks } from './nearView';
import { QuietTimer } from './quietTimer';

export type DimMode = 'off' | 'paragraph' | 'sentence';

const LEAF = '\ufffc';

/** A text block's text with each leaf node as one placeholder character, and the position of each character. */
function blockText(block: PMNode, start: number): { text: string; pos: number[] } {
  let text = '';
  const pos: number[] = [];
  block.forEach((child, offset) => {
    const at = start + 1 + offset;
    if (child.isText) {
      const t = child.text ?? '';
      for (let i = 0; i < t.length; i++) pos.push(at + i);
      text += t;
    } else {
      pos.push(at);
      text += LEAF;
    }
  });
  return { text, pos };
}

const CLOSERS = new Set(['"', "'", '”', '’', ')', ']']);
const ENDERS = new Set(['.', '!', '?', '…']);

/** Offsets right after each sentence end of a text. */
export function sentenceEnds(text: string): number[] {
  const ends: number[] = [];
  let i = 0;
  while (i < text.length) {
    if (!ENDERS.has(text[i])) {
      i++;
      continue;
    }
    let j = i;
    while (j < text.length && ENDERS.has(text[j])) j++;
    while (j < text.length && CLOSERS.has(text[j])) j++;
    if (j >= text.length || /\s/.test(text[j])) ends.push(j);
    i = j;
  }
  return ends;
}

/** The [start, end) offsets of the sentence holding the caret offset. */
export function sentenceAt(text: string, caret: number): [number, number] {
  const ends = sentenceEnds(text);
  let start = 0;
  for (const e of ends) if (e < caret) start = e;
  while (start < text.length && /\s/.test(text[start])) start++;
  const end = ends.find((e) => e > start && e >= caret) ?? text.length;
  return [start, Math.max(start, end)];
}

/** The text block holding the selection head: its position and node. */
function headBlock(state: EditorState): { pos: number; node: PMNode } | null {
  const $head = state.selection.$head;
  for (let d = $head.depth; d > 0; d--) {
    const node = $head.node(d);
    if (node.isTextblock) return { pos: $head.before(d), node };
  }
  return null;
}

/** The dimmed parts of the current block in sentence mode. */
function currentBlockDecorations(node: PMNode, pos: number, head: number, mode: DimMode): Decoration[] {
  const decos: Decoration[] = [];
  if (mode !== 'sentence' || node.content.size === 0) return decos;
  const { text, pos: at } = blockText(node, pos);
  const [s, e] = sentenceAt(text, head - pos - 1);
  if (s > 0) decos.push(Decoration.inline(pos + 1, at[s - 1] + 1, { class: 'fd-dim' }));
  if (e < text.length) decos.push(Decoration.inline(at[e], pos + node.nodeSize - 1, { class: 'fd-dim' }));
  return decos;
}

/**
 * The focus dimming of a state: the current text block carries "fd-current"
 * (the style sheet fades every other text block of an "fd-on" editor, so the
 * other blocks need no decoration of their own), and in sentence mode the
 * rest of the current block is dimmed ("fd-dim"). Without a current block
 * (not active) everything fades.
 */
export function dimDecorations(state: EditorState, mode: DimMode, active: boolean): DecorationSet {
  if (mode === 'off') return DecorationSet.empty;
  const current = active ? headBlock(state) : null;
  if (!current) return DecorationSet.empty;
  const { pos, node } = current;
  return DecorationSet.create(state.doc, [
    Decoration.node(pos, pos + node.nodeSize, { class: 'fd-current' }),
    ...currentBlockDecorations(node, pos, state.selection.head, mode)
  ]);
}

export const focusDimKey = new PluginKey<DecorationSet>('focusDim');

export interface FocusDimOptions {
  mode: () => DimMode;
  active: () => boolean;
}

/** Forces the focus dimming of a view to be worked out again. */
export function refreshFocusDim(view: EditorView): void {
  view.dispatch(view.state.tr.setMeta(focusDimKey, true).setMeta('addToHistory', false));
}

export const FocusDim = Extension.create<FocusDimOptions>({
  name: 'focusDim',
  addOptions() {
    return { mode: () => 'off', active: () => true };
  },
  addProseMirrorPlugins() {
    const opts = this.options;
    const compute = (state: EditorState) => dimDecorations(state, opts.mode(), opts.active());
    return [
      new Plugin<DecorationSet>({
        key: focusDimKey,
        state: {
          init: (_c, state) => compute(state),
          apply: (tr, old, _oldState, state) => {
            if (!(tr.docChanged || tr.selectionSet || tr.getMeta(focusDimKey))) return old;
            return compute(state);
          }
        },
        props: {
          decorations: (state) => focusDimKey.getState(state),
          attributes: (): Record<string, string> => (opts.mode() === 'off' ? {} : { class: 'fd-on' })
        }
      })
    ];
  }
});

// ---------------------------------------------------------------------------
// Formatting marks

export const INVISIBLES_MARGIN_PX = 800;
/** A change of at most this many positions leaves the drawn range in place. */
const SMALL_CHANGE = 64;
const invisiblesKey = new PluginKey<{ range: [number, number] | null; set: DecorationSet }>('showInvisibles');

export function invisibleDecorations(doc: PMNode, from: number, to: number): Decoration[] {
  const out: Decoration[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    node.forEach((child, offset) => {
      const at = pos + 1 + offset;
      if (child.type.name === 'hardBreak') {
        out.push(
          Decoration.widget(at, () => {
            const el = document.createElement('span');
            el.className = 'inv-break';
            el.contentEditable = 'false';
            el.textContent = '↵';
            return el;
          }, { side: -1, key: 'inv-break' })
        );
        return;
      }
      if (!child.isText) return;
      const t = child.text ?? '';
      for (let i = 0; i < t.length; i++) {
        const c = t[i];
        const kind = c === ' ' ? 'inv-space' : c === '\u00a0' ? 'inv-nbsp' : c === '\t' ? 'inv-tab' : null;
        if (kind) out.push(Decoration.inline(at + i, at + i + 1, { class: `inv-ws ${kind}` }));
      }
    });
    return false;
  });
  return out;
}

export const ShowInvisibles = Extension.create<{ on: () => boolean }>({
  name: 'showInvisibles',
  addOptions() {
    return { on: () => false };
  },
  addProseMirrorPlugins() {
    const on = this.options.on;
    const build = (doc: PMNode, range: [number, number] | null) => {
      if (!range || !on()) return DecorationSet.empty;
      const [a, b] = widenToBlocks(doc, range);
      return DecorationSet.create(doc, invisibleDecorations(doc, a, Math.min(b, doc.content.size)));
    };
    return [
      new Plugin({
        key: invisiblesKey,
        state: {
          init: (): { range: [number, number] | null; set: DecorationSet } => ({ range: null, set: DecorationSet.empty }),
          apply: (tr, value, _o, state) => {
            const meta = tr.getMeta(invisiblesKey) as { range: [number, number] | null } | undefined;
            if (meta) return { range: meta.range, set: build(state.doc, meta.range) };
            if (!tr.docChanged) return value;
            const range = value.range
              ? ([tr.mapping.map(value.range[0], -1), tr.mapping.map(value.range[1], 1)] as [number, number])
              : null;
            if (!range || !on()) return { range, set: DecorationSet.empty };
            return { range, set: rebuildChanged(value.set.map(tr.mapping, state.doc), _o.doc, state.doc, range) };
          }
        },
        props: {
          decorations: (state) => invisiblesKey.getState(state)?.set
        },
        view: (view) => {
          let frame: number | null = null;
          let timer: ReturnType<typeof setTimeout> | null = null;
          const update = () => {
            frame = null;
            timer = null;
            if (view.isDestroyed || view.composing) return;
            const range = on() ? visibleRange(view, INVISIBLES_MARGIN_PX) : null;
            const old = invisiblesKey.getState(view.state);
            if (old && sameRange(old.range, range) && (range !== null || old.set === DecorationSet.empty)) return;
            // Still inside what is drawn, and not far less than it: nothing to redo.
            if (old?.range && range && range[0] >= old.range[0] && range[1] <= old.range[1] &&
                range[1] - range[0] > 0.5 * (old.range[1] - old.range[0])) return;
            view.dispatch(view.state.tr.setMeta(invisiblesKey, { range }).setMeta('addToHistory', false));
          };
          const schedule = () => {
            if (frame !== null || timer !== null) return;
            if (document.visibilityState === 'hidden') timer = setTimeout(update, 0);
            else frame = requestAnimationFrame(update);
          };
          const onVisible = () => {
            if (document.visibilityState === 'visible') update();
          };
          window.addEventListener('scroll', schedule, true);
          window.addEventListener('resize', schedule);
          window.addEventListener('se:invisibles-changed', schedule);
          document.addEventListener('visibilitychange', onVisible);
          schedule();
          return {
            update: (_v, prev) => {
              const state = view.state;
              if (prev.doc === state.doc && prev.selection === state.selection) return;
              // Typing inside the drawn part: the mapped range still covers the view, and a
              // scroll the typing causes asks again. Larger changes and caret jumps measure.
              const shown = invisiblesKey.getState(state);
              const drawn = shown?.range;
              // Off, with nothing drawn: the setting's own event asks again.
              if (!drawn && shown?.set === DecorationSet.empty && !on()) return;
              const head = state.selection.head;
              const small = Math.abs(prev.doc.content.size - state.doc.content.size) <= SMALL_CHANGE;
              if (drawn && small && head >= drawn[0] && head <= drawn[1]) return;
              schedule();
            },
            destroy: () => {
              if (frame !== null) cancelAnimationFrame(frame);
              if (timer !== null) clearTimeout(timer);
              window.removeEventListener('scroll', schedule, true);
              window.removeEventListener('resize', schedule);
              window.removeEventListener('se:invisibles-changed', schedule);
              document.removeEventListener('visibilitychange', onVisible);
            }
          };
        }
      })
    ];
  }
});

/** Redraws the marks of the text blocks a change touched, within the drawn range. */
function rebuildChanged(set: DecorationSet, before: PMNode, doc: PMNode, range: [number, number]): DecorationSet {
  const start = before.content.findDiffStart(doc.content);
  if (start == null) return set;
  const end = before.content.findDiffEnd(doc.content);
  let from = Math.max(start, range[0]);
  let to = Math.min(Math.max(end ? end.b : start, start), range[1], doc.content.size);
  if (to < from) return set;
  // Whole text blocks.
  doc.nodesBetween(from, Math.min(to + 1, doc.content.size), (node, pos) => {
    if (!node.isTextblock) return true;
    from = Math.min(from, pos);
    to = Math.max(to, pos + node.nodeSize);
    return false;
  });
  to = Math.min(to, doc.content.size);
  set = set.remove(set.find(from, to));
  return set.add(doc, invisibleDecorations(doc, from, to));
}

function sameRange(a: [number, number] | null, b: [number, number] | null): boolean {
  return a === b || (!!a && !!b && a[0] === b[0] && a[1] === b[1]);
}

// ---------------------------------------------------------------------------
// White-space flags

export type WsKind = 'leading' | 'trailing' | 'double' | 'tab';
export const WS_REBUILD_MS = 550;

/**
 * The doubtful white-space runs of the document. Verse keeps its spacing and
 * code its indentation and alignment, so neither is looked at.
 */
export function whitespaceIssues(doc: PMNode): { from: number; to: number; kind: WsKind }[] {
  const out: { from: number; to: number; kind: WsKind }[] = [];
  const scan = (block: PMNode, pos: number) => {
    const { text, pos: at } = blockText(block, pos);
    const re = /[ \t\u00a0]+/g;
    let m: RegExpExecArray | null;
    while ((m = re.exec(text))) {
      const s = m.index;
      const e = s + m[0].length;
      let kind: WsKind | null = null;
      if (s === 0) kind = 'leading';
      else if (e === text.length) kind = 'trailing';
      else if (m[0].length > 1) kind = 'double';
      else if (m[0] === '\t') kind = 'tab';
      if (kind) out.push({ from: at[s], to: at[e - 1] + 1, kind });
    }
  };
  doc.descendants((node, pos) => {
    if (node.type.name === 'verseBlock' || node.type.name === 'codeBlock') return false;
    if (node.isTextblock) {
      scan(node, pos);
      return false;
    }
    return true;
  });
  return out;
}

const wsKey = new PluginKey<DecorationSet>('whitespaceIssues');

function wsSet(doc: PMNode): DecorationSet {
  return DecorationSet.create(
    doc,
    whitespaceIssues(doc).map((r) => Decoration.inline(r.from, r.to, { class: `ws-issue ws-issue-${r.kind}` }, { ws: true }))
  );
}

export const WhitespaceIssues = Extension.create<{ on: () => boolean }>({
  name: 'whitespaceIssues',
  addOptions() {
    return { on: () => true };
  },
  addProseMirrorPlugins() {
    const on = this.options.on;
    return [
      new Plugin<DecorationSet>({
        key: wsKey,
        state: {
          init: (_c, state) => (on() ? wsSet(state.doc) : DecorationSet.empty),
          apply: (tr: Transaction, old, _o, state) => {
            if (tr.getMeta(wsKey)) return on() ? wsSet(state.doc) : DecorationSet.empty;
            return tr.docChanged ? old.map(tr.mapping, tr.doc) : old;
          }
        },
        props: {
          decorations: (state) => {
            const set = wsKey.getState(state);
            if (!set || !state.selection.empty) return set;
            const head = state.selection.head;
            const under = set.find(head, head, (spec) => spec.ws === true);
            return under.length ? set.remove(under) : set;
          }
        },
        view: (view) => {
          const rebuild = () => {
            if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(wsKey, true).setMeta('addToHistory', false));
          };
          const wait = new QuietTimer(rebuild);
          const onChanged = () => rebuild();
          window.addEventListener('se:invisibles-changed', onChanged);
          window.addEventListener('se:whitespace-flags-changed', onChanged);
          // The text of a book's editor comes in as the editor is made (from
          // the document's shared copy), before this view exists to see it:
          // the flags are built for it once the editor stands.
          wait.restart(0);
          return {
            update: (_v, prev) => {
              if (prev.doc !== view.state.doc) wait.restart(WS_REBUILD_MS);
            },
            destroy: () => {
              wait.cancel();
              window.removeEventListener('se:invisibles-changed', onChanged);
              window.removeEventListener('se:whitespace-flags-changed', onChanged);
            }
          };
        }
      })
    ];
  }
});

// ---------------------------------------------------------------------------
// Typewriter scrolling

export const TYPEWRITER_TARGET = 0.45;
export const TYPEWRITER_DEAD_BAND = 0.22;

/** How far to scroll so the caret line sits at 45 % of the view; 0 inside the dead band. */
export function typewriterDelta(caretTop: number, areaTop: number, areaHeight: number): number {
  const delta = caretTop - areaTop - TYPEWRITER_TARGET * areaHeight;
  return Math.abs(delta) < TYPEWRITER_DEAD_BAND * areaHeight ? 0 : delta;
}

/** Scrolls the view's scroll area so the caret line sits near the middle. */
export function typewriterScroll(view: EditorView): void {
  const area = (view.dom as HTMLElement).closest('.editor-scroll, .scriv-scroll') as HTMLElement | null;
  if (!area || !view.state.selection.empty) return;
  const caret = view.coordsAtPos(view.state.selection.head);
  const box = area.getBoundingClientRect();
  const delta = typewriterDelta(caret.top, box.top, box.height);
  if (delta !== 0) area.scrollTop += delta;
}
