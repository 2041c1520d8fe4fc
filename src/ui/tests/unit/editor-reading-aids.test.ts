import { describe, expect, it } from 'vitest';
import { EditorState, TextSelection } from '@tiptap/pm/state';
import type { DecorationSet } from '@tiptap/pm/view';
import { manuscriptSchema } from '../../src/lib/editor/extensions';
import { makeEditor } from './editor-helpers';
import {
  WhitespaceIssues,
  dimDecorations,
  invisibleDecorations,
  sentenceAt,
  typewriterDelta,
  whitespaceIssues
} from '../../src/lib/editor/readingAids';

const schema = manuscriptSchema();
const p = (text: string) => ({ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] });
const docOf = (...content: unknown[]) => schema.nodeFromJSON({ type: 'doc', content });

/** The dimmed texts as the style sheet shows them: every text block but the current one whole, and the fd-dim parts. */
function dimmedTexts(doc: ReturnType<typeof docOf>, caret: number, mode: 'paragraph' | 'sentence') {
  const state = EditorState.create({ doc, selection: TextSelection.create(doc, caret) });
  const set = dimDecorations(state, mode, true);
  const cls = (d: any) => d.type.attrs.class;
  const out: string[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    const own = set.find(pos, pos + node.nodeSize);
    if (own.some((d) => cls(d) === 'fd-current' && d.from === pos)) {
      for (const d of own.filter((d) => cls(d) === 'fd-dim')) out.push(doc.textBetween(d.from, d.to));
    } else out.push(node.textContent);
    return false;
  });
  return out;
}

describe('focus dimming', () => {
  it('dims the first sentence and the space after it when the caret is in the second', () => {
    const doc = docOf(p('Dr. Who came. He left!'), p('Other'));
    // caret inside "left"
    const caret = 1 + 'Dr. Who came. He le'.length;
    expect(dimmedTexts(doc, caret, 'sentence')).toEqual(['Dr. Who came. ', 'Other']);
  });

  it.each([
    ['Dr. Who came.', 1, [0, 3]],
    ['“Stop!” she said. Then.', 10, [8, 17]],
    ['Wait… what? Yes', 13, [12, 15]],
    ['One. Two.', 4, [0, 4]]
  ] as const)('finds the sentence of %s at %i', (text, caret, span) => {
    expect(sentenceAt(text, caret)).toEqual(span);
  });

  it('keeps the current paragraph whole in paragraph mode and dims nothing when off', () => {
    const doc = docOf(p('One. Two.'), p('Three'));
    expect(dimmedTexts(doc, 3, 'paragraph')).toEqual(['Three']);
    const state = EditorState.create({ doc });
    expect(dimDecorations(state, 'off', true).find()).toEqual([]);
  });
});

describe('white-space flags and formatting marks', () => {
  it('flags leading, trailing, doubled and tab runs, but never inside verse or code', () => {
    const doc = docOf(
      p(' lead'),
      p('two  spaces\tand tab'),
      { type: 'codeBlock', content: [{ type: 'text', text: '  if x:\n\tlabel  = 1 ' }] },
      p('trail '),
      { type: 'verseBlock', content: [p('verse  line ')] }
    );
    expect(whitespaceIssues(doc).map((r) => [r.kind, doc.textBetween(r.from, r.to)])).toEqual([
      ['leading', ' '],
      ['double', '  '],
      ['tab', '\t'],
      ['trailing', ' ']
    ]);
  });

  it('draws a dot for each space of a verse block and a mark before each line break', () => {
    const doc = docOf({
      type: 'verseBlock',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: 'a  b' }, { type: 'hardBreak' }, { type: 'text', text: 'c' }] }]
    });
    const decos = invisibleDecorations(doc, 0, doc.content.size);
    expect(decos.filter((d) => (d as any).type.attrs?.class === 'inv-ws inv-space')).toHaveLength(2);
    expect(decos.filter((d) => (d as any).type.spec?.key === 'inv-break')).toHaveLength(1);
  });
});

describe('typewriter scrolling', () => {
  it.each([
    ['a move of 10 % stays', 450 + 100, 0],
    ['a move of 30 % brings the line to 45 %', 450 + 300, 300],
    ['upwards as well', 450 - 300, -300]
  ])('%s', (_n, caretTop, delta) => {
    expect(typewriterDelta(caretTop, 0, 1000)).toBe(delta);
  });
});

describe('reading aids while typing', () => {
  it('keeps the dimming and the marks the same as a full rebuild after each key', async () => {
    const { Editor } = await import('@tiptap/core');
    const { manuscriptExtensions } = await import('../../src/lib/editor/extensions');
    const { FocusDim, ShowInvisibles } = await import('../../src/lib/editor/readingAids');
    const element = document.createElement('div');
    document.body.appendChild(element);
    const editor = new Editor({
      element,
      extensions: manuscriptExtensions({
        extra: [FocusDim.configure({ mode: () => 'sentence', active: () => true }), ShowInvisibles.configure({ on: () => true })]
      }),
      content: '<p>One. Two here.</p><p>Three four.</p>'
    });
    const view = editor.view;
    view.dispatch(view.state.tr.setMeta(Array.from(view.state.plugins).find((p) => (p as any).key?.startsWith('showInvisibles'))!, { range: [0, view.state.doc.content.size] }));
    editor.commands.setTextSelection(7);
    for (const ch of [' ', 'a', '.', ' ', 'B']) {
      view.dispatch(view.state.tr.insertText(ch));
      const dims = (set: any) => set.find().map((d: any) => [d.from, d.to]).sort();
      const plugin = view.state.plugins.find((p) => (p as any).key.startsWith('focusDim'))!;
      expect(dims(plugin.getState(view.state))).toEqual(dims(dimDecorations(view.state, 'sentence', true)));
    }
    const spaces = element.querySelectorAll('.inv-space').length;
    expect(spaces).toBe((view.state.doc.textContent.match(/ /g) ?? []).length);
    editor.destroy();
  });
});

describe('white-space flags', () => {
  it('follow the setting as soon as it changes', () => {
    let on = false;
    const editor = makeEditor(docOf(p('two  spaces')).toJSON(), { extra: [WhitespaceIssues.configure({ on: () => on })] });
    const flagged = () => {
      const found: string[] = [];
      editor.view.someProp('decorations', (f) => {
        for (const d of (f(editor.state) as DecorationSet | null)?.find() ?? []) if ((d.spec as { ws?: boolean }).ws) found.push(editor.state.doc.textBetween(d.from, d.to));
      });
      return found;
    };
    expect(flagged()).toEqual([]);
    on = true;
    window.dispatchEvent(new CustomEvent('se:whitespace-flags-changed'));
    expect(flagged()).toEqual(['  ']);
    on = false;
    window.dispatchEvent(new CustomEvent('se:whitespace-flags-changed'));
    expect(flagged()).toEqual([]);
    editor.destroy();
  });
});
