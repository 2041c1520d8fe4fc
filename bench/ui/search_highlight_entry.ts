// Runs in Chromium: a long chapter in a manuscript editor with every match
// of a search highlighted (5,000 of them), or with no search. The runner
// presses the keys; this side times key-down to the next frame.
import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { setTransport } from '../../src/ui/src/lib/client/transport';
import { manuscriptExtensions } from '../../src/ui/src/lib/editor/extensions';
import { highlightState, setSearch } from '../../src/ui/src/lib/editor/searchHighlight';
import { timeKeys } from './key_timing';

const WORDS = 'the quiet harbour lay under a grey sky while Élodie counted boats and gulls over stone walls of town again'.split(' ');
export const MATCHES = 5000;

function chapter(): unknown {
  // "gulls" once per 20 words: 5,000 matches in 100,000 words.
  const paragraphs = [];
  for (let p = 0; p < MATCHES / 2; p++) {
    const words = Array.from({ length: 40 }, (_, i) => WORDS[(p + i) % WORDS.length]).filter((w) => w !== 'gulls');
    words.splice(10, 0, 'gulls');
    words.splice(30, 0, 'gulls');
    paragraphs.push({ type: 'paragraph', content: [{ type: 'text', text: words.join(' ') + '.' }] });
  }
  return { type: 'doc', content: paragraphs };
}

setTransport({ label: 'main', invoke: async () => null, listen: async () => () => {}, emit: async () => {} } as never);

const content = chapter();
const keys = timeKeys();

let editor: Editor | null = null;

const api = {
  setup(kind: 'none' | 'matches'): number {
    api.teardown();
    const host = document.createElement('div');
    host.className = 'editor-scroll';
    host.style.cssText = 'position:fixed;inset:0;overflow-y:auto;';
    const mountEl = document.createElement('div');
    host.appendChild(mountEl);
    document.body.appendChild(host);
    editor = new Editor({ element: mountEl, extensions: manuscriptExtensions(), content: content as never });
    const doc = editor.state.doc;
    const mid = Math.floor(doc.content.size / 2);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.near(doc.resolve(mid))).scrollIntoView());
    editor.view.focus();
    if (kind === 'matches') setSearch(editor, { term: 'gulls', activeIndex: 0 });
    return highlightState(editor)?.matches.length ?? 0;
  },
  teardown(): void {
    if (editor) {
      const host = editor.view.dom.closest('.editor-scroll');
      editor.destroy();
      host?.remove();
    }
    editor = null;
  },
  next: keys.next
};

(window as unknown as { highlightBench: typeof api }).highlightBench = api;
