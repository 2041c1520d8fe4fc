// Comment marks in an editor: finding the text a comment covers, marking a
// new one, and the operations other views ask for by event (remove,
// resolve, scroll to). Each is a no-op in an editor without that comment.

import type { Editor } from '@tiptap/core';
import type { Mark } from '@tiptap/pm/model';
import { TextSelection, type Transaction } from '@tiptap/pm/state';

export interface Span {
  from: number;
  to: number;
}

/** From the start of the first text carrying the comment to the end of the last. */
export function commentSpan(editor: Editor, commentId: string): Span | null {
  let from = -1;
  let to = -1;
  editor.state.doc.descendants((node, pos) => {
    if (!node.isText) return true;
    if (node.marks.some((m) => m.type.name === 'comment' && m.attrs.commentId === commentId)) {
      if (from < 0) from = pos;
      to = pos + node.nodeSize;
    }
    return true;
  });
  return from < 0 ? null : { from, to };
}

/** A fresh comment anchor. */
export function newCommentId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const hex = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 16).toString(16)).join('');
  return `${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}`;
}

export function markComment(editor: Editor, range: Span, commentId: string): void {
  editor.chain().setTextSelection(range).setMark('comment', { commentId, isResolved: false }).run();
}

/** Rewrites each mark of this comment inside its span (another comment's marks are left alone). */
function eachOwnMark(editor: Editor, commentId: string, change: (tr: Transaction, from: number, to: number, mark: Mark) => void): boolean {
  const span = commentSpan(editor, commentId);
  if (!span) return false;
  const { state } = editor;
  const type = state.schema.marks.comment;
  const tr = state.tr;
  state.doc.nodesBetween(span.from, span.to, (node, pos) => {
    if (!node.isText) return true;
    for (const m of node.marks) {
      if (m.type !== type || m.attrs.commentId !== commentId) continue;
      change(tr, Math.max(pos, span.from), Math.min(pos + node.nodeSize, span.to), m);
    }
    return true;
  });
  // The caret stays where the writer left it.
  tr.setSelection(state.selection.map(tr.doc, tr.mapping));
  editor.view.dispatch(tr);
  return true;
}

export function removeCommentMark(editor: Editor, commentId: string): boolean {
  return eachOwnMark(editor, commentId, (tr, from, to, mark) => tr.removeMark(from, to, mark));
}

export function resolveCommentMark(editor: Editor, commentId: string): boolean {
  return eachOwnMark(editor, commentId, (tr, from, to, mark) => {
    tr.removeMark(from, to, mark);
    tr.addMark(from, to, mark.type.create({ ...mark.attrs, isResolved: true }));
  });
}

export function scrollToComment(editor: Editor, commentId: string): boolean {
  const span = commentSpan(editor, commentId);
  if (!span) return false;
  const view = editor.view;
  (view.dom as HTMLElement).focus({ preventScroll: true });
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, span.from, span.to)));
  requestAnimationFrame(() => {
    const scroller = (view.dom as HTMLElement).closest('.editor-scroll') as HTMLElement | null;
    if (!scroller || editor.isDestroyed) return;
    const at = view.coordsAtPos(span.from);
    const box = scroller.getBoundingClientRect();
    scroller.scrollTop += at.top - box.top - scroller.clientHeight / 3;
  });
  return true;
}
