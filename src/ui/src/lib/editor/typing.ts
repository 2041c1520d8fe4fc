// Typing rules: em dashes, curly quotes with clipped words, whole-text
// input from dictation and input methods, sentence capitals, and the
// direction of right-to-left blocks.

import { Extension } from '@tiptap/core';
import type { Mark as PMMark, Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import {
  LEAF_CHAR,
  LEFT_DOUBLE,
  LEFT_SINGLE,
  RIGHT_DOUBLE,
  RIGHT_SINGLE,
  elisionOnLeavingWord,
  isOpeningContext,
  openElisionAtEnd,
  smartQuoteText,
  startsSentence
} from './typography';
import { textOnlyChange } from './guards';

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    blockDirection: {
      setBlockDirection: (dir: 'rtl' | 'ltr' | null) => ReturnType;
    };
  }
}

const leafText = (node: PMNode) => (node.type.name === 'hardBreak' ? '\n' : LEAF_CHAR);

/** Characters before the caret the typing rules read at first. */
export const RULES_READ = 200;
// No rule reaches back over white space that is followed by more than white
// space and opening quotes: a clipped word holds none, and a sentence's end
// only white space and opening quotes after its own. Text before the caret
// holding such a place gives every rule the answer the whole block gives.
const RULES_REACH_END = /\s[\s"'\u201c\u2018(\[«]*[^\s"'\u201c\u2018(\[«]/u;

/**
 * The text of the caret's block before `pos` that the typing rules read
 * (leaves as U+FFFC, line breaks as line feeds), and the offset in the block
 * where it starts: the last RULES_READ characters, or the whole text before
 * the caret where the rules could reach further.
 */
export function rulesTextBefore(state: EditorState, pos: number): { text: string; at: number } {
  const $pos = state.doc.resolve(pos);
  const at = $pos.parentOffset - RULES_READ;
  if (at > 0) {
    const text = $pos.parent.textBetween(at, $pos.parentOffset, undefined, leafText);
    if (RULES_REACH_END.test(text)) return { text, at };
  }
  return { text: $pos.parent.textBetween(0, $pos.parentOffset, undefined, leafText), at: 0 };
}

function withoutPasted(marks: readonly PMMark[]): PMMark[] {
  return marks.filter((m) => m.type.name !== 'pasted');
}

function marksAt(state: EditorState, from: number, to: number): readonly PMMark[] {
  if (state.storedMarks) return state.storedMarks;
  const $from = state.doc.resolve(from);
  return from === to ? $from.marks() : ($from.marksAcross(state.doc.resolve(to)) ?? []);
}

const typingKey = new PluginKey<{ from: number; to: number; typed: string } | null>('typingRules');

interface Edit {
  /** Offset in the block text where the replaced characters begin. */
  at: number;
  /** Characters replaced before the insertion point. */
  length: number;
  text: string;
}

/** The changes a single typed character brings, or none. */
function rulesFor(
  before: string,
  c: string,
  after: string,
  capitalise: boolean
): { edits: Edit[]; typed: string } | null {
  if (c === '-' && before.endsWith('-')) {
    return { edits: [{ at: before.length - 1, length: 1, text: '\u2014' }], typed: '' };
  }
  if (!/[\p{L}\p{N}\u2019\n]/u.test(c)) {
    const leave = elisionOnLeavingWord(before + c);
    if (leave) {
      const last = leave.replacement.slice(-c.length);
      return { edits: [{ at: leave.index, length: 1, text: RIGHT_SINGLE }], typed: last };
    }
  }
  const prev = before.length > 0 ? before[before.length - 1] : null;
  if (c === '"') return { edits: [], typed: isOpeningContext(prev) ? LEFT_DOUBLE : RIGHT_DOUBLE };
  if (c === "'") return { edits: [], typed: isOpeningContext(prev) ? LEFT_SINGLE : RIGHT_SINGLE };
  if (
    capitalise &&
    /^\p{Ll}$/u.test(c) &&
    !/^[\p{L}\p{N}]/u.test(after) &&
    startsSentence(before)
  ) {
    return { edits: [], typed: c.toUpperCase() };
  }
  return null;
}

export interface TypingOptions {
  /** Read at each keystroke: whether sentences get capitals. */
  autoCapitalise: () => boolean;
}

function handleTyped(view: EditorView, from: number, to: number, text: string, opts: TypingOptions): boolean {
  if (view.composing) return false;
  const state = view.state;
  const $from = state.doc.resolve(from);
  if (!$from.parent.isTextblock || $from.parent.type.spec.code) return false;
  const read = rulesTextBefore(state, from);
  const before = read.text;
  // Offsets into `before` are block positions from here.
  const blockStart = $from.start() + read.at;
  const marks = marksAt(state, from, to);
  const hasPasted = marks.some((m) => m.type.name === 'pasted');
  const tr = state.tr;

  if (Array.from(text).length >= 2) {
    // Whole text at once (dictation, input methods): dashes and quotes as typed by hand.
    let t = text.endsWith('--') ? text.slice(0, -2) + '\u2014' : text;
    t = smartQuoteText(t, before.length > 0 ? before[before.length - 1] : null);
    tr.replaceWith(from, to, state.schema.text(t, withoutPasted(marks)));
    tr.setSelection(TextSelection.create(tr.doc, from + t.length)).scrollIntoView();
    view.dispatch(tr);
    return true;
  }

  // The rules look at the character after the caret alone (two positions hold one outside the basic plane).
  const afterText = $from.parent.textBetween($from.parentOffset, Math.min($from.parentOffset + 2, $from.parent.content.size), undefined, leafText);
  const rule = rulesFor(before, text, to === from ? afterText : '', opts.autoCapitalise());
  if (!rule && !hasPasted) return false;
  const typed = rule ? rule.typed : text;
  let insertAt = from;
  let firstChange = from;
  // Replacements before the insertion point, last first so positions hold.
  for (const e of [...(rule?.edits ?? [])].sort((a, b) => b.at - a.at)) {
    const p = blockStart + e.at;
    const end = p + e.length;
    tr.replaceWith(p, end, state.schema.text(e.text, state.doc.resolve(p).marksAcross(state.doc.resolve(end)) ?? []));
    insertAt += e.text.length - e.length;
    firstChange = Math.min(firstChange, p);
  }
  const mappedTo = tr.mapping.map(to);
  if (typed) tr.replaceWith(insertAt, mappedTo, state.schema.text(typed, withoutPasted(marks)));
  else if (mappedTo > insertAt) tr.delete(insertAt, mappedTo);
  const end = insertAt + typed.length;
  tr.setSelection(TextSelection.create(tr.doc, end)).scrollIntoView();
  if (rule) {
    const original = state.doc.textBetween(firstChange, from, undefined, LEAF_CHAR) + text;
    tr.setMeta(typingKey, { from: firstChange, to: end, typed: original });
  }
  view.dispatch(tr);
  return true;
}

/** Backspace right after a typing rule puts back what was typed. */
function undoTypingRule(view: EditorView): boolean {
  const last = typingKey.getState(view.state);
  const sel = view.state.selection;
  if (!last || !sel.empty || sel.from !== last.to) return false;
  const tr = view.state.tr.insertText(last.typed, last.from, last.to);
  view.dispatch(tr);
  return true;
}

/** The ‘ before an elision word that ends `before` becomes ’ (Enter and caret moves). */
function closeElisionTr(state: EditorState, caret: number) {
  const read = rulesTextBefore(state, caret);
  const idx = openElisionAtEnd(read.text);
  if (idx < 0) return null;
  const p = state.doc.resolve(caret).start() + read.at + idx;
  return { at: p };
}

export const TypingRules = Extension.create<TypingOptions>({
  name: 'typingRules',
  // Ahead of every other text-input and Enter handling.
  priority: 1000,
  addOptions() {
    return { autoCapitalise: () => true };
  },
  addKeyboardShortcuts() {
    return {
      Enter: () => {
        const { state, view } = this.editor;
        if (!state.selection.empty) return false;
        const hit = closeElisionTr(state, state.selection.from);
        if (hit) view.dispatch(state.tr.insertText(RIGHT_SINGLE, hit.at, hit.at + 1));
        return false;
      },
      Backspace: () => undoTypingRule(this.editor.view)
    };
  },
  addProseMirrorPlugins() {
    const opts = this.options;
    return [
      new Plugin({
        key: typingKey,
        state: {
          init: () => null,
          apply: (tr, value) => {
            const meta = tr.getMeta(typingKey);
            if (meta !== undefined) return meta;
            return tr.docChanged || tr.selectionSet ? null : value;
          }
        },
        props: {
          handleTextInput: (view, from, to, text) => handleTyped(view, from, to, text, opts)
        },
        appendTransaction: (trs, oldState, newState) => {
          // Leaving a clipped word by moving the caret closes its apostrophe.
          if (trs.some((tr) => tr.docChanged) || !trs.some((tr) => tr.selectionSet)) return null;
          const old = oldState.selection;
          const now = newState.selection;
          if (!old.empty || (now.from === old.from && now.to === old.to)) return null;
          const $old = oldState.doc.resolve(old.from);
          if (!$old.parent.isTextblock) return null;
          const next = $old.parent.textBetween(
            $old.parentOffset,
            Math.min($old.parentOffset + 1, $old.parent.content.size),
            undefined,
            leafText
          );
          if (/^[\p{L}\p{N}\u2019]/u.test(next)) return null;
          const hit = closeElisionTr(oldState, old.from);
          if (!hit) return null;
          return newState.tr.insertText(RIGHT_SINGLE, hit.at, hit.at + 1);
        }
      })
    ];
  }
});

// ---------------------------------------------------------------------------
// Block direction

const TEXT_BLOCKS = new Set(['paragraph', 'subheading', 'attributionBlock']);
const WRAPPERS = new Set([
  'blockquote',
  'verseBlock',
  'writtenNote',
  'conversation',
  'conversationMessage',
  'insetBlock',
  'bulletList',
  'orderedList'
]);
const RTL_LETTER = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Nko}]/u;

/** "rtl" or "ltr" from the first letter of a text, none without letters. */
export function directionOfText(text: string): 'rtl' | 'ltr' | null {
  const m = /\p{L}/u.exec(text);
  if (!m) return null;
  return RTL_LETTER.test(m[0]) ? 'rtl' : 'ltr';
}

function directionDecorations(doc: PMNode): DecorationSet {
  const decos: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock && !WRAPPERS.has(node.type.name)) return false;
    if (WRAPPERS.has(node.type.name)) {
      const dir = directionOfText(node.textContent);
      if (dir) decos.push(Decoration.node(pos, pos + node.nodeSize, { dir }));
    }
    return !node.isTextblock;
  });
  return DecorationSet.create(doc, decos);
}

export const BlockDirection = Extension.create({
  name: 'blockDirection',
  addCommands() {
    return {
      setBlockDirection:
        (dir) =>
        ({ state, tr, dispatch }) => {
          let changed = false;
          for (const range of state.selection.ranges) {
            state.doc.nodesBetween(range.$from.pos, range.$to.pos, (node, pos) => {
              if (TEXT_BLOCKS.has(node.type.name)) {
                if (node.attrs.dir !== dir) {
                  if (dispatch) tr.setNodeAttribute(pos, 'dir', dir);
                  changed = true;
                }
                return false;
              }
              return true;
            });
          }
          return changed;
        }
    };
  },
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('blockDirection'),
        state: {
          init: (_config, state) => directionDecorations(state.doc),
          // Text typed in a paragraph of the document itself leaves every
          // wrapper's text, and so its direction, as it was.
          apply: (tr, set) =>
            !tr.docChanged ? set : textOnlyChange(tr, true) ? set.map(tr.mapping, tr.doc) : directionDecorations(tr.doc)
        },
        props: {
          decorations(state) {
            return this.getState(state);
          }
        }
      })
    ];
  }
});
