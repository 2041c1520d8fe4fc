// The placeholder of an empty paragraph under the caret. The framework's own
// works out at every drawing whether the whole document is empty, walking
// every block; this one answers at once while the caret's block has text.

import { isNodeEmpty } from '@tiptap/core';
import { Placeholder } from '@tiptap/extensions';
import { Plugin, type EditorState } from '@tiptap/pm/state';
import { DecorationSet } from '@tiptap/pm/view';

/** Whether the top-level block at the anchor is a text block without content (the only one a placeholder is drawn in). */
function anchorBlockEmpty(state: EditorState): boolean {
  const $a = state.doc.resolve(state.selection.anchor);
  const node = $a.depth > 0 ? $a.node(1) : $a.nodeAfter;
  return !!node && node.type.isTextblock && isNodeEmpty(node);
}

export const BookPlaceholder = Placeholder.extend({
  addProseMirrorPlugins() {
    const plugins = this.parent?.() ?? [];
    // Drawn only in the caret's block: elsewhere nothing to draw.
    if (!this.options.showOnlyCurrent || this.options.includeChildren) return plugins;
    return plugins.map((p) => {
      const draw = p.spec.props?.decorations;
      if (!draw) return p;
      return new Plugin({
        ...p.spec,
        props: {
          ...p.spec.props,
          decorations(state) {
            return anchorBlockEmpty(state) ? draw.call(this, state) : DecorationSet.empty;
          }
        }
      });
    });
  }
});

/**
 * The text a new page starts with ("For [Name]", "The quote goes here."):
 * the first text block with text, as a range to select, so that the first
 * key typed replaces it; null when the page starts empty.
 */
export function startingTextRange(state: EditorState): { from: number; to: number } | null {
  let found: { from: number; to: number } | null = null;
  state.doc.descendants((node, pos) => {
    if (found) return false;
    if (!node.isTextblock) return true;
    if (node.textContent.trim() !== '') found = { from: pos + 1, to: pos + 1 + node.content.size };
    return false;
  });
  return found;
}
