// How Enter and Backspace behave inside the book's special blocks:
// subheadings and attributions hand over to a paragraph, verse keeps its
// lines in one stanza, written notes, inset blocks and conversations are
// left by Enter in an empty block, and a message continues as another
// message of the same side.

import { Extension, type Editor } from '@tiptap/core';
import type { ResolvedPos } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';

/** The depth of the innermost ancestor of that type, or -1. */
function depthOf($pos: ResolvedPos, name: string): number {
  for (let d = $pos.depth; d > 0; d--) if ($pos.node(d).type.name === name) return d;
  return -1;
}

/** Splits the caret's block, the new one a paragraph. */
function splitToParagraph(editor: Editor): boolean {
  const { state, view } = editor;
  const { $from, $to } = state.selection;
  const tr = state.tr;
  if (!state.selection.empty) tr.delete($from.pos, $to.pos);
  tr.split(tr.mapping.map($from.pos), 1, [{ type: state.schema.nodes.paragraph }]);
  view.dispatch(tr.scrollIntoView());
  return true;
}

/** The caret's line in a verse block is empty: no text between the breaks (or block edges) around it. */
function lineIsEmpty($pos: ResolvedPos): boolean {
  const before = $pos.nodeBefore;
  const after = $pos.nodeAfter;
  const edgeBefore = !before || before.type.name === 'hardBreak';
  const edgeAfter = !after || after.type.name === 'hardBreak';
  return edgeBefore && edgeAfter;
}

function verseEnter(editor: Editor): boolean {
  const { state } = editor;
  const $from = state.selection.$from;
  const block = $from.parent;
  if (block.content.size === 0) return editor.commands.lift('verseBlock');
  const before = $from.nodeBefore;
  if (lineIsEmpty($from) && before?.type.name === 'hardBreak') {
    // The writer ended the stanza's last line twice: leave the verse.
    const at = $from.pos - before.nodeSize;
    return editor
      .chain()
      .command(({ tr }) => {
        tr.delete(at, $from.pos);
        tr.setSelection(TextSelection.create(tr.doc, at));
        return true;
      })
      .splitBlock()
      .lift('verseBlock')
      .run();
  }
  if (before?.type.name === 'hardBreak') {
    const at = $from.pos - before.nodeSize;
    return editor
      .chain()
      .command(({ tr }) => {
        tr.delete(at, $from.pos);
        tr.setSelection(TextSelection.create(tr.doc, at));
        return true;
      })
      .splitBlock()
      .run();
  }
  return editor.commands.setHardBreak();
}

function messageEnter(editor: Editor): boolean {
  const { state, view } = editor;
  const { $from, $to } = state.selection;
  const msg = $from.parent;
  const type = state.schema.nodes.conversationMessage;
  const tr = state.tr;
  if (!state.selection.empty) tr.delete($from.pos, $to.pos);
  const at = tr.mapping.map($from.pos);
  tr.split(at, 1, [{ type, attrs: { ...msg.attrs, msgType: msg.attrs.msgType, speakerName: '' } }]);
  view.dispatch(tr.scrollIntoView());
  return true;
}

export const BlockKeys = Extension.create({
  name: 'blockKeys',
  // After the typing rules (which never stop Enter), before the default keys.
  priority: 900,
  addKeyboardShortcuts() {
    const e = this.editor;
    return {
      Enter: () => {
        const { selection } = e.state;
        const $from = selection.$from;
        const name = $from.parent.type.name;
        const empty = $from.parent.content.size === 0;
        if (name === 'subheading' || name === 'attributionBlock') return splitToParagraph(e);
        if (depthOf($from, 'verseBlock') > 0 && $from.parent.isTextblock) return verseEnter(e);
        if (empty && depthOf($from, 'conversation') > 0) {
          return e.chain().setNode('paragraph').lift('conversation').run();
        }
        if (name === 'conversationMessage') return messageEnter(e);
        if (empty && depthOf($from, 'writtenNote') > 0) return e.commands.lift('writtenNote');
        if (empty && depthOf($from, 'insetBlock') > 0) return e.commands.lift('insetBlock');
        return false;
      },
      'Shift-Enter': () => {
        if (depthOf(e.state.selection.$from, 'verseBlock') < 0) return false;
        return e.commands.setHardBreak();
      },
      Backspace: () => {
        const { selection } = e.state;
        const $from = selection.$from;
        if (!selection.empty || $from.parent.type.name !== 'subheading') return false;
        if ($from.parent.content.size !== 0 || $from.parentOffset !== 0) return false;
        return e.commands.setNode('paragraph');
      }
    };
  }
});
