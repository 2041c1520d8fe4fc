// The snapshot editor's layer of change marks: ranges the current text
// lacks, and the current text the snapshot lacks shown struck out where it
// belongs. The active change has its own class.

import { Extension } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { metaDecorations } from '../../editor/metaDecorations';
import type { ChangeGroup } from './compare';

export const snapshotMarksKey = new PluginKey<DecorationSet>('snapshotMarks');

export interface MarksMeta {
  groups: ChangeGroup[];
  active: number;
}

function build(doc: Parameters<typeof DecorationSet.create>[0], meta: MarksMeta | null): DecorationSet {
  if (!meta) return DecorationSet.empty;
  const size = doc.content.size;
  const decos: Decoration[] = [];
  meta.groups.forEach((g, i) => {
    const cls = i === meta.active ? 'snap-back snap-change-active' : 'snap-back';
    for (const r of g.ranges) {
      if (r.from < r.to && r.to <= size) decos.push(Decoration.inline(r.from, r.to, { class: cls, 'data-change': String(i) }));
    }
    if (g.removed) {
      const at = Math.max(0, Math.min(g.anchor, size));
      decos.push(
        Decoration.widget(
          at,
          () => {
            const del = document.createElement('del');
            del.className = i === meta.active ? 'snap-removed snap-change-active' : 'snap-removed';
            del.dataset.change = String(i);
            del.textContent = g.removed;
            return del;
          },
          { side: -1, key: `removed-${i}-${i === meta.active}-${g.removed}` }
        )
      );
    }
  });
  return DecorationSet.create(doc, decos);
}

export const SnapshotMarks = Extension.create({
  name: 'snapshotMarks',
  addProseMirrorPlugins() {
    return [metaDecorations<MarksMeta | null>(snapshotMarksKey, build)];
  }
});
