// The placeholder of the book's editors draws exactly what the framework's
// own draws, for the caret in every kind of block.

import { describe, expect, it } from 'vitest';
import { Editor, type AnyExtension } from '@tiptap/core';
import { Placeholder } from '@tiptap/extensions';
import { TextSelection, type Plugin } from '@tiptap/pm/state';
import type { DecorationSet } from '@tiptap/pm/view';
import { manuscriptExtensions } from '../../src/lib/editor/extensions';
import { BookPlaceholder } from '../../src/lib/editor/placeholder';

function drawn(placeholder: AnyExtension, html: string, caret: number): unknown[] {
  const element = document.createElement('div');
  document.body.appendChild(element);
  const editor = new Editor({ element, extensions: manuscriptExtensions({ extra: [placeholder] }), content: html });
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, caret)));
  const plugin = editor.state.plugins.find((p) => (p as unknown as { key: string }).key.startsWith('tiptap__placeholder')) as Plugin;
  const set = (plugin.props.decorations as (this: Plugin, s: typeof editor.state) => DecorationSet | null).call(plugin, editor.state);
  const out = (set?.find() ?? []).map((d) => [d.from, d.to, (d as unknown as { type: { attrs: unknown } }).type.attrs]);
  editor.destroy();
  return out;
}

describe('the placeholder', () => {
  it.each<[string, string, number]>([
    ['an empty document', '<p></p>', 1],
    ['the caret in a paragraph with text', '<p>One</p><p>Two</p>', 2],
    ['the caret in an empty paragraph between two with text', '<p>One</p><p></p><p>Two</p>', 6],
    ['an empty paragraph away from the caret', '<p>One</p><p></p><p>Two</p>', 2],
    ['the caret in an empty paragraph inside a quotation', '<p>One</p><blockquote><p></p></blockquote>', 7],
    ['the caret in a paragraph holding only a line break', '<p>One</p><p><br></p>', 6]
  ])('with %s it is what the framework draws', (_what, html, caret) => {
    const ours = drawn(BookPlaceholder.configure({ placeholder: 'Write' }), html, caret);
    expect(ours).toEqual(drawn(Placeholder.configure({ placeholder: 'Write' }), html, caret));
  });

  it('is drawn in the empty paragraph under the caret', () => {
    expect(drawn(BookPlaceholder.configure({ placeholder: 'Write' }), '<p>One</p><p></p>', 6)).toHaveLength(1);
  });
});
