// The "@" list's trigger as the editor's view updates, also when the update
// runs inside a reactive effect of the page (as the pane's focus dimming
// dispatches into its editor).

import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { Editor } from '@tiptap/core';
import Document from '@tiptap/extension-document';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import { TextSelection } from '@tiptap/pm/state';
import { atState, closeAtList, CodexAtLink } from '../../src/lib/codex/atLink.svelte';

let editor: Editor | null = null;

afterEach(() => {
  editor?.destroy();
  editor = null;
  closeAtList();
});

function editorWith(text: string): Editor {
  const element = document.createElement('div');
  document.body.appendChild(element);
  const e = new Editor({
    element,
    extensions: [Document, Paragraph, Text, CodexAtLink.configure({ docId: () => 'doc-1' })],
    content: `<p>${text}</p>`
  });
  // jsdom lays nothing out and gives no focus to an editable element.
  e.view.hasFocus = () => true;
  e.view.coordsAtPos = () => ({ left: 10, right: 10, top: 20, bottom: 36 });
  e.view.dispatch(e.state.tr.setSelection(TextSelection.atEnd(e.state.doc)));
  editor = e;
  return e;
}

function typeAtCaret(e: Editor, text: string): void {
  const { from, to } = e.state.selection;
  e.view.dispatch(e.state.tr.insertText(text, from, to));
}

describe('"@" list trigger', () => {
  it('opens after a space, follows the query and closes when the "@" goes', () => {
    const e = editorWith('Harbour');
    typeAtCaret(e, ' @Ma');
    expect(atState.trigger).toMatchObject({ from: 9, to: 12, query: 'Ma', docId: 'doc-1' });
    expect(atState.trigger?.view).toBe(e.view);
    const { from } = e.state.selection;
    e.view.dispatch(e.state.tr.delete(from - 3, from));
    expect(atState.trigger).toBeNull();
  });

  it('is kept as it stands when an update changes nothing of it', () => {
    const e = editorWith('Harbour');
    typeAtCaret(e, ' @Ma');
    const first = atState.trigger;
    e.view.dispatch(e.state.tr.setMeta('noop', true));
    expect(atState.trigger).toBe(first);
  });

  it('gives an effect that dispatches into the editor no loop: it runs once per change of its own', () => {
    const e = editorWith('Harbour');
    const dims = $state({ mode: 0 });
    let runs = 0;
    const stop = $effect.root(() => {
      $effect(() => {
        void dims.mode;
        runs += 1;
        e.view.dispatch(e.state.tr.setMeta('refresh', true));
      });
    });
    flushSync();
    expect(runs).toBe(1);
    // "@" typed: the list opens; the effect has no reason to run again.
    typeAtCaret(e, ' @');
    flushSync();
    expect(atState.trigger?.query).toBe('');
    typeAtCaret(e, 'M');
    flushSync();
    expect(runs).toBe(1);
    dims.mode = 1;
    flushSync();
    expect(runs).toBe(2);
    expect(atState.trigger?.query).toBe('M');
    stop();
  });
});
