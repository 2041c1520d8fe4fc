// Rules kept on every change: blocks never nest where the book cannot show
// them, conversation messages live only in conversations, and the end of
// an indexed passage goes when its start is gone.

import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { ReplaceAroundStep, ReplaceStep } from '@tiptap/pm/transform';

const NOT_IN_PARAGRAPH = new Set([
  'horizontalRule',
  'subheading',
  'blockquote',
  'verseBlock',
  'attributionBlock',
  'writtenNote',
  'conversation',
  'insetBlock'
]);

function forbidden(parent: PMNode, node: PMNode): boolean {
  const p = parent.type.name;
  const n = node.type.name;
  return (
    (p === 'paragraph' && NOT_IN_PARAGRAPH.has(n)) ||
    (p === 'blockquote' && n === 'blockquote') ||
    (p === 'verseBlock' && n === 'verseBlock')
  );
}

// The count below each node: a change rebuilds only the path down to the
// edited block, so a keystroke counts again along that path alone.
const faultCache = new WeakMap<PMNode, number>();

/** How many forbidden nestings the document (or any node) holds below it; text blocks are not looked into. */
export function nestingFaults(node: PMNode): number {
  if (node.childCount === 0) return 0;
  let n = faultCache.get(node);
  if (n !== undefined) return n;
  n = 0;
  node.forEach((child) => {
    if (forbidden(node, child)) n!++;
    if (!child.isTextblock) n! += nestingFaults(child);
  });
  faultCache.set(node, n);
  return n;
}

/** True when a change came from a paste or a drop. */
export function isPasteOrDrop(tr: Transaction): boolean {
  const ui = tr.getMeta('uiEvent');
  return ui === 'paste' || ui === 'drop';
}

function removedContent(tr: Transaction): boolean {
  return tr.steps.some((s) => (s instanceof ReplaceStep || s instanceof ReplaceAroundStep) && (s as any).from < (s as any).to);
}

/** A change replayed from another window's copy, not typed here. */
export function isReplayed(tr: Transaction): boolean {
  return tr.getMeta('addToHistory') === false || !!tr.getMeta('y-sync$');
}

export const BookGuards = Extension.create({
  name: 'bookGuards',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('nestingGuard'),
        filterTransaction: (tr, state) => {
          if (!tr.docChanged) return true;
          const after = nestingFaults(tr.doc);
          return after === 0 || after <= nestingFaults(state.doc);
        }
      }),
      new Plugin({
        key: new PluginKey('messageGuard'),
        appendTransaction: (trs, _old, state) => {
          const wanted = trs.some(
            (tr) => tr.docChanged && (isPasteOrDrop(tr) || tr.steps.some((s) => s instanceof ReplaceAroundStep))
          );
          if (!wanted) return null;
          const paragraph = state.schema.nodes.paragraph;
          const tr = state.tr;
          state.doc.descendants((node, pos, parent) => {
            if (node.type.name === 'conversationMessage' && parent?.type.name !== 'conversation') {
              tr.setNodeMarkup(pos, paragraph, null);
            }
            return !node.isTextblock;
          });
          return tr.docChanged ? tr : null;
        }
      }),
      new Plugin({
        key: new PluginKey('orphanedIndexEnds'),
        appendTransaction: (trs, _old, state) => {
          const local = trs.some((tr) => tr.docChanged && !isReplayed(tr) && removedContent(tr));
          if (!local) return null;
          const marks = new Set<string>();
          const ends: { pos: number; id: string }[] = [];
          state.doc.descendants((node, pos) => {
            if (node.type.name === 'indexMark') marks.add(String(node.attrs.id));
            else if (node.type.name === 'indexEnd') ends.push({ pos, id: String(node.attrs.id) });
          });
          const orphans = ends.filter((e) => !marks.has(e.id));
          if (orphans.length === 0) return null;
          const tr = state.tr;
          for (const e of orphans.reverse()) tr.delete(e.pos, e.pos + 1);
          return tr;
        }
      })
    ];
  }
});
