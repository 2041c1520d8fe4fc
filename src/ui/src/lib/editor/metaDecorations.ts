// A layer of decorations that a transaction sets by carrying its meta (the
// words a comment is being written on, a snapshot's change marks), mapped
// through every other change.

import type { Node } from '@tiptap/pm/model';
import { Plugin, type PluginKey } from '@tiptap/pm/state';
import { DecorationSet } from '@tiptap/pm/view';

/** The plugin drawing what `build` makes of the meta a transaction carries under `key`. */
export function metaDecorations<M>(key: PluginKey<DecorationSet>, build: (doc: Node, meta: M) => DecorationSet): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: () => DecorationSet.empty,
      apply: (tr, set) => {
        const meta = tr.getMeta(key) as M | undefined;
        return meta !== undefined ? build(tr.doc, meta) : set.map(tr.mapping, tr.doc);
      }
    },
    props: { decorations: (state) => key.getState(state) }
  });
}
