// The opening of a chapter as the book sets it: the first paragraph of the
// document carries "se-first-paragraph", and the book style's drop cap
// ("se-drop-cap") or small-caps lead-in ("se-small-caps-lead", its first
// words in an "sc-lead" span). The editor's book style sheet draws them.
//
// The drop capital is a picture of the first letter beside the text, not
// part of it: a widget floated at the paragraph's start draws the letter
// large, and the text's own first letter, kept as it is in one run with the
// rest of the word, is pulled under that picture and hidden by it. So the
// caret, the selection, typing, marks and codex names meet plain text in
// every engine (WebKit cannot edit next to a floated first letter, whether
// an element of its own or the paragraph's ::first-letter).

import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';

export interface OpeningLook {
  dropCap: boolean;
  /** Words of the small-caps lead-in; 0 for none. */
  leadWords: number;
}

type Rec = Record<string, any>;

/** The opening a book style asks for ("small_caps", stored by older styles, is a plain opening with the lead-in). */
export function openingLook(style: Rec | null | undefined): OpeningLook {
  const s = style ?? {};
  const sc: Rec = s.small_caps ?? {};
  const lead = s.first_para === 'small_caps' || sc.enabled === true;
  const words = Number(sc.word_count ?? 4);
  return {
    dropCap: s.first_para === 'drop_cap',
    leadWords: lead && Number.isFinite(words) ? Math.max(0, Math.floor(words)) : 0
  };
}

/**
 * The document's first paragraph with text; while no paragraph has text, the
 * first paragraph (so typing into an empty chapter leaves the mark where it
 * is and the paragraph is not drawn anew under the caret).
 */
function firstParagraph(doc: PMNode): { pos: number; node: PMNode } | null {
  let found: { pos: number; node: PMNode } | null = null;
  let empty: { pos: number; node: PMNode } | null = null;
  doc.forEach((node, offset) => {
    if (found || node.type.name !== 'paragraph') return;
    let text = false;
    node.forEach((child) => {
      if (child.type.name !== 'hardBreak') text = true;
    });
    if (text) found = { pos: offset, node };
    else empty ??= { pos: offset, node };
  });
  return found ?? empty;
}

/** The end position (in the document) of the first `words` words of a paragraph at `pos`. */
function leadEnd(node: PMNode, pos: number, words: number): number {
  let count = 0;
  let inWord = false;
  let end = pos + 1;
  let done = false;
  node.forEach((child, offset) => {
    if (done) return;
    const at = pos + 1 + offset;
    if (!child.isText) {
      if (child.type.name === 'hardBreak' && inWord) {
        inWord = false;
        if (count >= words) done = true;
      }
      if (!done) end = at + child.nodeSize;
      return;
    }
    const t = child.text ?? '';
    for (let i = 0; i < t.length && !done; i++) {
      const space = /\s/.test(t[i]);
      if (space && inWord) {
        inWord = false;
        if (count >= words) {
          done = true;
          break;
        }
      } else if (!space && !inWord) {
        inWord = true;
        count++;
      }
      end = at + i + 1;
    }
  });
  return end;
}

/** The position after the drop capital: leading punctuation and the first letter or digit. */
function capitalEnd(node: PMNode, pos: number): number {
  const first = node.firstChild;
  if (!first?.isText) return pos + 1;
  const m = /^[\p{P}\s]*[\p{L}\p{N}]/u.exec(first.text ?? '');
  return pos + 1 + (m ? m[0].length : 0);
}

/**
 * Draws a capital: the floated letter (italic when the text's letter is,
 * as the book prints it), with a caret of its own at its start, then a
 * pull that sets the text's own letter under it.
 */
function capitalWidget(text: string, italic: boolean): (view: EditorView) => HTMLElement {
  return (view) => {
    const document = view.dom.ownerDocument;
    const mark = document.createElement('span');
    mark.className = 'se-drop-cap-mark';
    mark.contentEditable = 'false';
    mark.setAttribute('aria-hidden', 'true');
    const glyph = document.createElement('span');
    glyph.className = italic ? 'se-drop-cap-glyph se-drop-cap-italic' : 'se-drop-cap-glyph';
    glyph.dataset.cap = text;
    const caret = document.createElement('span');
    caret.className = 'se-drop-cap-caret';
    glyph.append(caret);
    const pull = document.createElement('span');
    pull.className = 'se-drop-cap-pull';
    mark.append(glyph, pull);
    return mark;
  };
}

export function openingDecorations(doc: PMNode, look: OpeningLook): DecorationSet {
  const first = firstParagraph(doc);
  if (!first) return DecorationSet.empty;
  const { pos, node } = first;
  const classes = ['se-first-paragraph'];
  if (look.dropCap) classes.push('se-drop-cap');
  if (look.leadWords > 0) classes.push('se-small-caps-lead');
  const decos = [Decoration.node(pos, pos + node.nodeSize, { class: classes.join(' ') })];
  const capEnd = capitalEnd(node, pos);
  if (look.dropCap && capEnd > pos + 1) {
    const text = doc.textBetween(pos + 1, capEnd);
    const italic = node.firstChild!.marks.some((m) => m.type.name === 'italic');
    decos.push(
      Decoration.widget(pos + 1, capitalWidget(text, italic), {
        side: -1,
        key: `drop-cap:${italic ? 'i' : ''}:${text}`,
        ignoreSelection: true,
        marks: [],
        capital: text,
        capitalEnd: capEnd
      })
    );
  }
  if (look.leadWords > 0) {
    // Beside a drop cap the lead-in starts after the capital, which keeps
    // its own size (as in the book, where the two are separate spans).
    const start = look.dropCap ? capEnd : pos + 1;
    const end = leadEnd(node, pos, look.leadWords);
    if (end > start) decos.push(Decoration.inline(start, end, { class: 'sc-lead' }));
  }
  return DecorationSet.create(doc, decos);
}

/**
 * Sets the text's own capital under the drawn one: the pull after the
 * floated letter takes back the width the text's letters take, so the
 * first line's text starts with them under the picture, which hides them.
 */
function pullCapital(view: EditorView): void {
  const document = view.dom.ownerDocument;
  const mark = view.dom.querySelector(':scope > p > .se-drop-cap-mark');
  const pull = mark?.querySelector<HTMLElement>('.se-drop-cap-pull');
  const length = (mark?.querySelector<HTMLElement>('.se-drop-cap-glyph')?.dataset.cap ?? '').length;
  if (!mark || !pull || length === 0) return;
  const walker = document.createTreeWalker(mark.parentNode!, NodeFilter.SHOW_TEXT);
  walker.currentNode = mark;
  const range = document.createRange();
  let left = length;
  let started = false;
  for (let n = walker.nextNode(); n && left > 0; n = walker.nextNode()) {
    if (mark.contains(n)) continue;
    const take = Math.min(left, (n as Text).length);
    if (!started) range.setStart(n, 0);
    started = true;
    range.setEnd(n, take);
    left -= take;
  }
  // (A page without layout, such as the unit tests' document, measures nothing.)
  if (!started || typeof range.getBoundingClientRect !== 'function') return;
  const width = `${-range.getBoundingClientRect().width}px`;
  if (pull.style.marginInlineEnd !== width) pull.style.marginInlineEnd = width;
}

/** The paragraph the opening marks, and where it ends. */
function markedParagraph(set: DecorationSet, doc: PMNode): { node: PMNode; end: number } | null {
  const mark = set.find().find((d) => doc.nodeAt(d.from)?.type.name === 'paragraph');
  const node = mark ? doc.nodeAt(mark.from) : null;
  return mark && node ? { node, end: mark.from + node.nodeSize } : null;
}

function hasText(node: PMNode): boolean {
  let text = false;
  node.forEach((child) => {
    if (child.type.name !== 'hardBreak') text = true;
  });
  return text;
}

/** Whether every step of a change starts at or after `pos` (so nothing before it changed). */
function startsAfter(tr: Transaction, pos: number): boolean {
  return tr.steps.every((step) => {
    const s = step as unknown as { from?: unknown; pos?: unknown };
    const at = typeof s.from === 'number' ? s.from : typeof s.pos === 'number' ? s.pos : -1;
    return at >= pos;
  });
}

/**
 * Whether a change leaves the opening as it was: the marked paragraph has
 * text and every step starts after it, so it is still the first paragraph
 * with text and no mark, all of them inside it, moves. Typing further on is
 * told from the steps alone, without comparing the documents, and leaves the
 * view the same set to draw. A step over the opening is worked out afresh
 * even when the text there came out the same: mapping through it (a
 * restored version replacing the whole text) drops the marks.
 */
function openingKept(set: DecorationSet, tr: Transaction): boolean {
  const marked = markedParagraph(set, tr.before);
  return !!marked && hasText(marked.node) && startsAfter(tr, marked.end);
}

/**
 * What the selection does to the capital, drawn on its paragraph: the
 * selection covering any of its letters highlights the picture
 * ("se-drop-cap-selected"); a caret before its letter is drawn at the
 * picture's start ("se-drop-cap-caret-before"), apart from the caret after
 * it, which stands where the text goes on.
 */
function selectionOnCapital(state: EditorState, set: DecorationSet): Decoration | null {
  const cap = set.find(undefined, undefined, (spec) => spec.capitalEnd !== undefined)[0];
  if (!cap) return null;
  const from = cap.from;
  const to = cap.spec.capitalEnd as number;
  const { selection } = state;
  let cls: string | null = null;
  if (selection.empty) {
    if (selection.head >= from && selection.head < to) cls = 'se-drop-cap-caret-before';
  } else if (selection.from < to && selection.to > from) {
    cls = 'se-drop-cap-selected';
  }
  if (!cls) return null;
  const $at = state.doc.resolve(from);
  return Decoration.node($at.before(), $at.after(), { class: cls });
}

export const bookOpeningKey = new PluginKey<DecorationSet>('bookOpening');

/** Works the opening out again (after the book style changed). */
export function refreshBookOpening(view: EditorView): void {
  view.dispatch(view.state.tr.setMeta(bookOpeningKey, true).setMeta('addToHistory', false));
}

export const BookOpening = Extension.create<{ look: () => OpeningLook }>({
  name: 'bookOpening',
  addOptions() {
    return { look: () => ({ dropCap: false, leadWords: 0 }) };
  },
  addProseMirrorPlugins() {
    const look = this.options.look;
    const compute = (state: EditorState) => openingDecorations(state.doc, look());
    return [
      new Plugin<DecorationSet>({
        key: bookOpeningKey,
        state: {
          init: (_c, state) => compute(state),
          apply: (tr, old, _oldState, state) => {
            if (tr.getMeta(bookOpeningKey)) return compute(state);
            if (!tr.docChanged) return old;
            return openingKept(old, tr) ? old : compute(state);
          }
        },
        props: {
          decorations: (state) => {
            const set = bookOpeningKey.getState(state);
            const mark = set ? selectionOnCapital(state, set) : null;
            return mark ? set!.add(state.doc, [mark]) : set;
          }
        },
        view: (view) => {
          // The width is measured when a capital is first drawn and whenever
          // it changes size (the text's size or face changed, so its letter's
          // width did too): a size observer reports both, after the layout
          // and before the frame is drawn. Typing after the capital changes
          // neither, so a keystroke measures nothing.
          let seen: DecorationSet | undefined;
          let watched: Element | null = null;
          const win = view.dom.ownerDocument.defaultView;
          const sizes = win && 'ResizeObserver' in win ? new win.ResizeObserver(() => pullCapital(view)) : null;
          const watch = () => {
            const glyph = view.dom.querySelector(':scope > p > .se-drop-cap-mark > .se-drop-cap-glyph');
            if (glyph === watched || !sizes) return;
            if (watched) sizes.unobserve(watched);
            watched = glyph;
            if (glyph) sizes.observe(glyph);
          };
          watch();
          return {
            update: (v) => {
              const set = bookOpeningKey.getState(v.state);
              if (set === seen) return;
              seen = set;
              watch();
            },
            destroy: () => sizes?.disconnect()
          };
        }
      })
    ];
  }
});
