// Editors for tests: a manuscript editor in jsdom, and typing through the
// same text-input path the browser takes.

import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { manuscriptExtensions, type ExtensionOptions } from '../../src/lib/editor/extensions';

export function makeEditor(content: unknown = '<p></p>', opts: ExtensionOptions = {}): Editor {
  const element = document.createElement('div');
  document.body.appendChild(element);
  return new Editor({ element, extensions: manuscriptExtensions(opts), content: content as any });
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
