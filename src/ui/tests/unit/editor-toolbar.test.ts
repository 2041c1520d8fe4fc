import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import {
  docLinkMatches,
  overflowEntries,
  applyBlockStyle,
  barContext,
  barState,
  blockLabel,
  closeAllPopovers,
  hiddenCells,
  linkHref,
  ManuscriptKeys,
  openPopover,
  sameBarContext,
  setAlignment,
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

  it.each([
    [['history'], false, ['Undo', 'Redo']],
    [['lists', 'history'], false, ['Bullet List', 'Numbered List', 'Undo', 'Redo']],
    [['footnote'], true, ['Insert Footnote / Endnote', 'Add to Index']],
    [['footnote'], false, ['Insert Footnote / Endnote']],
    [['marks', 'link', 'find'], false, ['Insert Link', 'Find in this document', 'Show formatting marks']]
  ] as Array<[Cell[], boolean, string[]]>)('offers every button of the hidden cells %j (index page %s)', (hidden, index, labels) => {
    expect(overflowEntries(hidden, index).map((e) => e.label)).toEqual(labels);
  });
});

describe('the Doc Link list', () => {
  it('offers documents whose name holds the search, never the system folders', () => {
    const docs = [
      { id: 'd', name: 'Draft', doc_type: 'system_folder', system_role: 'draft' },
      { id: 'n', name: 'Notes', doc_type: 'system_folder', system_role: 'notes' },
      { id: 'r', name: 'Research', doc_type: 'system_folder', system_role: 'research' },
      { id: 't', name: 'Trash', doc_type: 'system_folder', system_role: 'trash' },
      { id: 'c', name: 'Drafting the Storm', doc_type: 'chapter' },
      { id: 's', name: 'Notes from the quay', doc_type: 'scene' },
      { id: 'u', name: '', doc_type: 'scene' }
    ] as any[];
    expect(docLinkMatches(docs, 'dra').map((d) => d.id)).toEqual(['c']);
    expect(docLinkMatches(docs, '').map((d) => d.id)).toEqual(['c', 's']);
    expect(docLinkMatches(docs, 'NOTES').map((d) => d.id)).toEqual(['s']);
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

describe("the bar's state is read again only when its context changes", () => {
  // From a caret in the plain text of the first paragraph, each change and
  // whether the caret's context (and so the bar) stays the same.
  const html = '<p>Some <strong>bold</strong> text here</p><h2>Head</h2><blockquote><p>Quote</p></blockquote>';
  const plain = 3;
  const cases: [string, (e: Editor) => void, boolean][] = [
    ['a letter typed', (e) => e.commands.insertContent('x'), true],
    ['a word and a space typed', (e) => e.commands.insertContent('more '), true],
    ['the caret moved within plain text', (e) => e.commands.setTextSelection(plain + 1), true],
    ['bold switched on for the next letters', (e) => e.commands.toggleBold(), false],
    ['the caret moved into bold text', (e) => e.commands.setTextSelection(8), false],
    ['the paragraph centred', (e) => setAlignment(e, 'center'), false],
    ['the paragraph set right to left', (e) => e.commands.updateAttributes('paragraph', { dir: 'rtl' }), false],
    ['the caret moved into the subheading', (e) => e.commands.setTextSelection(e.state.doc.child(0).nodeSize + 2), false],
    ['the caret moved into the block quote', (e) => e.commands.setTextSelection(e.state.doc.content.size - 3), false],
    ['a word selected', (e) => e.commands.setTextSelection({ from: plain, to: plain + 2 }), false],
    ['the paragraph made a subheading', (e) => e.commands.setNode('subheading', { level: 2 }), false]
  ];

  it.each(cases)('%s', (_name, change, same) => {
    editor = makeEditor(html);
    editor.commands.setTextSelection(plain);
    const before = barContext(editor.state);
    const stateBefore = barState(editor);
    change(editor);
    expect(sameBarContext(barContext(editor.state), before)).toBe(same);
    // A kept context never hides a change of what the bar shows.
    if (same) expect(barState(editor)).toEqual(stateBefore);
  });

  it('shows the same state as a fresh read after a run of edits whenever the context is kept', () => {
    editor = makeEditor(html);
    editor.commands.setTextSelection(plain);
    let context = barContext(editor.state);
    let shown = barState(editor);
    const steps: ((e: Editor) => void)[] = [
      (e) => e.commands.insertContent('a'),
      (e) => e.commands.toggleItalic(),
      (e) => e.commands.insertContent('b'),
      (e) => e.commands.toggleItalic(),
      (e) => e.commands.insertContent(' c'),
      (e) => e.commands.setTextSelection(9),
      (e) => e.commands.insertContent('d'),
      (e) => setAlignment(e, 'right'),
      (e) => e.commands.insertContent('e'),
      (e) => e.commands.setMark('color', { color: '#aa0000' }),
      (e) => e.commands.insertContent('f'),
      (e) => e.commands.unsetMark('color')
    ];
    for (const step of steps) {
      step(editor);
      const now = barContext(editor.state);
      if (!sameBarContext(now, context)) shown = barState(editor);
      context = now;
      expect(shown).toEqual(barState(editor));
    }
  });
});
