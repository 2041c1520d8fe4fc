import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { DRAW_ALL_LIMIT, highlightState, RESCAN_MS, searchHighlightKey, setSearch, showSearchMatch } from '../../src/lib/editor/searchHighlight';
import { makeEditor } from './editor-helpers';

vi.setConfig({ testTimeout: 20000 });

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  vi.useRealTimers();
});

const doc = (...texts: string[]) => ({
  type: 'doc',
  content: texts.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] }))
});
const drawn = (e: Editor) => highlightState(e)!.decorations.find().map((d) => [d.from, d.to]);
const activeDrawn = (e: Editor) =>
  highlightState(e)!
    .decorations.find()
    .filter((d) => String((d as any).type.attrs.class).includes('search-match-active'))
    .map((d) => d.from);

describe('search highlights', () => {
  it('moves matches with an edit and searches again 200 ms after the last edit', () => {
    vi.useFakeTimers();
    editor = makeEditor(doc('cat dog cat'));
    setSearch(editor, { term: 'cat', activeIndex: 1 });
    expect(highlightState(editor)!.matches).toEqual([
      { from: 1, to: 4 },
      { from: 9, to: 12 }
    ]);
    editor.view.dispatch(editor.state.tr.insertText('big ', 1));
    expect(highlightState(editor)!.matches).toEqual([
      { from: 5, to: 8 },
      { from: 13, to: 16 }
    ]);
    expect(drawn(editor)).toEqual([
      [5, 8],
      [13, 16]
    ]);
    // typing inside a match breaks it; until the rescan the moved range is kept
    editor.view.dispatch(editor.state.tr.insertText('x', 6));
    expect(highlightState(editor)!.stale).toBe(true);
    vi.advanceTimersByTime(RESCAN_MS - 1);
    expect(highlightState(editor)!.matches).toHaveLength(2);
    editor.view.dispatch(editor.state.tr.insertText(' cat', editor.state.doc.content.size - 1));
    vi.advanceTimersByTime(RESCAN_MS);
    const st = highlightState(editor)!;
    expect(st.stale).toBe(false);
    expect(st.matches.map((m) => editor!.state.doc.textBetween(m.from, m.to))).toEqual(['cat', 'cat']);
    expect(st.search.activeIndex).toBe(1);
  });

  it('draws only the viewport above 500 matches, nothing for the empty viewport, and always the active match', () => {
    editor = makeEditor(doc(Array.from({ length: DRAW_ALL_LIMIT + 100 }, () => 'ab').join(' ')));
    setSearch(editor, { term: 'ab', activeIndex: 550 });
    // without a viewport: up to 250 either side of the active match (550 of 600)
    expect(drawn(editor)).toHaveLength(300);
    editor.view.dispatch(editor.state.tr.setMeta(searchHighlightKey, { type: 'viewport', viewport: { from: 1, to: 30 } }));
    expect(drawn(editor).length).toBe(11);
    expect(activeDrawn(editor)).toEqual([highlightState(editor)!.matches[550].from]);
    setSearch(editor, { term: 'ab', activeIndex: 3 }, undefined, false);
    expect(drawn(editor).length).toBe(1);
    setSearch(editor, { term: 'ab', activeIndex: 3 }, undefined, true);
    expect(highlightState(editor)!.viewport).toBeNull();
  });

  it('shows one numbered match selected, and answers whether it exists', () => {
    editor = makeEditor(doc('one cat', 'two cat'));
    expect(showSearchMatch(editor, { term: 'cat', matchCase: false, wholeWord: false, matchIndex: 1, focus: false }, null)).toBe(true);
    const { from, to } = editor.state.selection;
    expect(editor.state.doc.textBetween(from, to)).toBe('cat');
    expect(from).toBe(highlightState(editor)!.matches[1].from);
    expect(showSearchMatch(editor, { term: 'cat', matchCase: false, wholeWord: false, matchIndex: 5, focus: false }, null)).toBe(false);
  });
});
