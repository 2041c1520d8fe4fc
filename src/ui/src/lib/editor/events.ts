// Clicks on inline atoms, captions, comments and links become "se:" events
// on the editor element, for the popovers and views that handle them.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { findIndexMark } from './indexEntries';

function raise(view: EditorView, name: string, detail: unknown): void {
  view.dom.dispatchEvent(new CustomEvent(name, { detail, bubbles: true }));
}

export const EditorEvents = Extension.create({
  name: 'editorEvents',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('editorEvents'),
        props: {
          handleClickOn: (view, _pos, node, nodePos, event, direct) => {
            if (!direct) return false;
            const a = node.attrs;
            switch (node.type.name) {
              case 'footnoteRef':
                raise(view, 'se:footnote-clicked', { pos: nodePos, noteContent: a.noteContent });
                return true;
              case 'citationRef':
                raise(view, 'se:citation-clicked', { pos: nodePos, sourceId: a.sourceId, locator: a.locator });
                return true;
              case 'indexMark':
                raise(view, 'se:index-clicked', { pos: nodePos, term: a.term, sub: a.sub });
                return true;
              case 'indexEnd': {
                const mark = a.id ? findIndexMark(view.state.doc, a.id) : null;
                if (!mark) return false;
                raise(view, 'se:index-clicked', { pos: mark.pos, term: mark.node.attrs.term, sub: mark.node.attrs.sub });
                return true;
              }
              case 'image':
                if ((event.target as HTMLElement | null)?.closest?.('figcaption')) {
                  raise(view, 'se:caption-clicked', { pos: nodePos, captionContent: a.captionContent, caption: a.caption });
                  return true;
                }
                return false;
              default:
                return false;
            }
          },
          handleClick: (view, pos, event) => {
            const $pos = view.state.doc.resolve(pos);
            const marks = $pos.marks();
            const comment = marks.find((m) => m.type.name === 'comment');
            if (comment?.attrs.commentId) raise(view, 'se:comment-clicked', { commentId: comment.attrs.commentId });
            const link = marks.find((m) => m.type.name === 'link');
            // A plain click on a link only places the caret; Ctrl or Cmd follows it.
            if (link && (event.metaKey || event.ctrlKey)) {
              if (link.attrs.linkType === 'internal' && link.attrs.docId) {
                raise(view, 'se:navigate-to-doc', { docId: link.attrs.docId });
                return true;
              }
              if (link.attrs.href) {
                raise(view, 'se:open-url', { url: link.attrs.href });
                return true;
              }
            }
            return false;
          }
        }
      })
    ];
  }
});
