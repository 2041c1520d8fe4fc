// A long text drawn at once (a chapter opened, a long paste) is shown before
// all of it is laid out: while the editor carries "se-settling", the page
// lays out and paints only the paragraphs near the view (the style sheet
// gives the others `content-visibility: auto`), and the class goes once the
// frame that shows the text and the next one are drawn, so the rest is laid
// out once the text is on the screen. Scroll positions that depend on the whole layout
// wait for `whenSettled`.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { LARGE_CHANGE } from './nearView';

export const SETTLING_CLASS = 'se-settling';

const waiting = new WeakMap<EditorView, (() => void)[]>();

/** Runs `fn` once the view's text is laid out whole (at once when it is). */
export function whenSettled(view: EditorView, fn: () => void): void {
  const list = waiting.get(view);
  if (list) list.push(fn);
  else fn();
}

function settle(view: EditorView): void {
  if (waiting.has(view)) return;
  waiting.set(view, []);
  view.dom.classList.add(SETTLING_CLASS);
  // The frame that draws the text, the one after it, then a task.
  requestAnimationFrame(() =>
    requestAnimationFrame(() =>
      setTimeout(() => {
        const list = waiting.get(view) ?? [];
        waiting.delete(view);
        if (view.isDestroyed) return;
        view.dom.classList.remove(SETTLING_CLASS);
        for (const fn of list) fn();
      }, 0)
    )
  );
}

/** Whether a paste brings a long text. */
function longPaste(event: ClipboardEvent): boolean {
  const data = event.clipboardData;
  if (!data) return false;
  return Math.max(data.getData('text/plain').length, data.getData('text/html').length / 2) > LARGE_CHANGE;
}

// Ahead of every other plugin, so that the class is on before the first
// text is drawn (the shared copy draws it as its plugin's view starts) and
// before a long paste is drawn and its caret placed, which lays out the page.
export const SettleLayout = Extension.create({
  name: 'settleLayout',
  priority: 1000,
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('settleLayout'),
        props: {
          handleDOMEvents: {
            paste: (view, event) => {
              if (longPaste(event)) settle(view);
              return false;
            }
          }
        },
        view(view) {
          settle(view);
          return {
            update(v, prev) {
              if (v.state.doc.content.size - prev.doc.content.size > LARGE_CHANGE) settle(v);
            },
            destroy() {
              waiting.delete(view);
            }
          };
        }
      })
    ];
  }
});
