import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import {
  applyBlockStyle,
  blockLabel,
  closeAllPopovers,
  hiddenCells,
  linkHref,
  ManuscriptKeys,
  openPopover,
  StickyColor,
  type Cell
} from '../../src/lib/editor/toolbar';
import { makeEditor } from './editor-helpers';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

/** The top-level blocks and their children's types, without the trailing empty paragraph. */
const top = (e: Editor) =>
  e
    .getJSON()
    .content!.filter((n, i, all) => !(i === all.length - 1 && i > 0 && n.type === 'paragraph' && !n.content))
    .map((n) => [n.type, ...(n.content ?? []).map((c) => c.type)]);

describe('block styles', () => {
  it('gives a verse block outside the block quote when "Verse" is chosen inside one', () => {
    editor = makeEditor('<blockquote><p>Line</p></blockquote>');
    editor.commands.setTextSelection(3);
    applyBlockStyle(editor, 'Verse');
    expect(top(editor)).toEqual([['verseBlock', 'paragraph']]);
    expect(blockLabel(editor)).toBe('Verse');
  });

  it('turns a subheading into a paragraph in a new block quote', () => {
    editor = makeEditor('<h2>Head</h2>');
    editor.commands.setTextSelection(2);
    applyBlockStyle(editor, 'Blockquote');
    expect(top(editor)).toEqual([['blockquote', 'paragraph']]);
  });

  it.each([
    ['the active wrapper lifts out', '<div class="se-verse"><p>x</p></div>', 'Verse', [['paragraph', 'text']]],
    ['normal text lifts and makes a paragraph', '<blockquote><h2>x</h2></blockquote>', 'Normal text', [['paragraph', 'text']]],
    ['the active subheading level becomes a paragraph', '<h2>x</h2>', 'Subheading', [['paragraph', 'text']]],
    ['a conversation wraps a received message', '<p>x</p>', 'Conversation', [['conversation', 'conversationMessage']]]
  ] as const)('%s', (_n, html, style, shape) => {
    editor = makeEditor(html);
    editor.commands.setTextSelection(editor.state.doc.content.size - 2);
    applyBlockStyle(editor, style);
    expect(top(editor)).toEqual(shape);
  });
});

describe('links and keys', () => {
  it.each([
    ['example.com', 'https://example.com'],
    ['  http://a.org ', 'http://a.org'],
    ['HTTPS://X.ORG', 'HTTPS://X.ORG']
  ])('stores %s as %s', (typed, href) => {
    expect(linkHref(typed)).toBe(href);
  });

  it('toggles the formatting marks on Mod-Shift-8 and never makes a bullet list', () => {
    let toggled = 0;
    editor = makeEditor('<p>text</p>', { extra: [ManuscriptKeys.configure({ toggleInvisibles: () => toggled++ })] });
    editor.commands.setTextSelection(2);
    const key = new KeyboardEvent('keydown', { key: '8', code: 'Digit8', ctrlKey: true, shiftKey: true });
    editor.view.someProp('handleKeyDown', (f) => f(editor!.view, key));
    expect(toggled).toBe(1);
    expect(top(editor)).toEqual([['paragraph', 'text']]);
  });
});

describe('revision colour', () => {
  it('colours a pasted paragraph whole', () => {
    let color: string | null = '#1971c2';
    editor = makeEditor('<p>Before</p>', { extra: [StickyColor.configure({ color: () => color })] });
    editor.commands.setTextSelection(7);
    editor.commands.insertContent('<p>One pasted paragraph</p>');
    const coloured: string[] = [];
    editor.state.doc.descendants((n) => {
      if (n.isText && n.marks.some((m) => m.type.name === 'color' && m.attrs.color === '#1971c2')) coloured.push(n.text!);
    });
    expect(coloured.join('')).toBe('One pasted paragraph');
    color = null;
    editor.commands.insertContent('x');
    expect(editor.state.doc.textContent.endsWith('x')).toBe(true);
  });
});

describe('toolbar overflow', () => {
  const cells: Record<Cell, number> = {
    lists: 30, link: 30, comment: 30, footnote: 30, citation: 30, sceneBreak: 30, image: 30, find: 30, marks: 30, history: 60
  };
  const measure = (inner: number) => ({ inner, gap: 4, head: 200, right: 0, overflowButton: 28, cells, allowance: 0 });

  it('hides nothing when everything fits', () => {
    expect(hiddenCells(measure(1000))).toEqual([]);
  });

  it('hides the history cell first, and lists the hidden cells in cell order', () => {
    expect(hiddenCells(measure(560))).toEqual(['history']);
    expect(hiddenCells(measure(490))).toEqual(['find', 'marks', 'history']);
  });
});

describe('popover registry', () => {
  it('keeps one popover open and closes it on a press outside', () => {
    const closed: string[] = [];
    openPopover(() => closed.push('link'));
    openPopover(() => closed.push('colour'));
    expect(closed).toEqual(['link']);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(closed).toEqual(['link', 'colour']);
    closeAllPopovers();
  });
});
