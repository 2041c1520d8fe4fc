// Editors for tests: a manuscript editor in jsdom, and typing through the
// same text-input path the browser takes.

import { afterAll } from 'vitest';
import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { manuscriptExtensions, type ExtensionOptions } from '../../src/lib/editor/extensions';

// An editor left standing keeps its timers (the spelling and mention
// rebuilds wait about half a second after a change), which would fire
// after the file's page is torn down: every editor made here goes when its
// file ends.
const made: Editor[] = [];
afterAll(() => {
  for (const e of made.splice(0)) if (!e.isDestroyed) e.destroy();
});

export function makeEditor(content: unknown = '<p></p>', opts: ExtensionOptions = {}): Editor {
  const element = document.createElement('div');
  document.body.appendChild(element);
  const editor = new Editor({ element, extensions: manuscriptExtensions(opts), content: content as any });
  made.push(editor);
  return editor;
}

/** Types text one character at a time at the caret, as keystrokes would arrive. */
export function type(editor: Editor, text: string): void {
  const view = editor.view;
  for (const ch of Array.from(text)) {
    const { from, to } = view.state.selection;
    const handled = view.someProp('handleTextInput', (f) => f(view, from, to, ch, () => view.state.tr));
    if (!handled) view.dispatch(view.state.tr.insertText(ch, from, to));
  }
}

export function caretAtEnd(editor: Editor): void {
  const view = editor.view;
  view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
}

export function firstBlockText(editor: Editor): string {
  return editor.state.doc.firstChild?.textContent ?? '';
}
