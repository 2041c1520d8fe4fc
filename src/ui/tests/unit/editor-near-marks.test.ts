// Spelling and codex marks kept near the view: after edits of every kind the
// marks inside the range are what a fresh scan finds, none lie outside it, and
// moving the range (scrolling) marks the text that came into it.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { Fragment, Slice } from '@tiptap/pm/model';
import { TextSelection, type Transaction } from '@tiptap/pm/state';
import type { SpellChecker } from '../../src/lib/spell/engine';

const ACCEPTED = new Set(['good', 'word', 'text', 'here', 'and', 'more', 'Anna', 'met', 'Bo', 'etc.', "don't", 'cooperate']);
const checker: SpellChecker = { engine: 'wasm', locale: 'en-us', check: (w) => ACCEPTED.has(w), suggest: () => [] };

vi.mock('../../src/lib/spell/engine', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/lib/spell/engine')>()),
  loadSpellChecker: async () => checker
}));

const { makeEditor } = await import('./editor-helpers');
const { findMisspellings, setCurrentSpellChecker, spellcheckKey } = await import('../../src/lib/editor/spellcheck');
const { CodexMentions, codexMentionsKey, findMentions, setMentionEntries, currentMentionMatcher } = await import(
  '../../src/lib/codex/mentions'
);
const { settings } = await import('../../src/lib/stores/settings.svelte');

// Forty paragraphs; each holds one misspelt word and one codex name.
const PARAGRAPHS = Array.from({ length: 40 }, (_, i) => `<p>good word zq${i} text Anna here</p>`).join('');

type Pair = [number, number];
const pairs = (ds: { from: number; to: number }[]): Pair[] => ds.map((d): Pair => [d.from, d.to]).sort((a, b) => a[0] - b[0]);

/** Start of the i-th top-level block. */
function blockStart(editor: Editor, i: number): number {
  let at = 0;
  for (let k = 0; k < i; k++) at += editor.state.doc.child(k).nodeSize;
  return at;
}

function setRange(editor: Editor, range: Pair): void {
  const view = editor.view;
  view.dispatch(view.state.tr.setMeta(spellcheckKey, { range }).setMeta(codexMentionsKey, { range }));
}

/** The spelling marks against a fresh scan of the current range; none outside it. */
function expectSpellingCurrent(editor: Editor): void {
  const value = spellcheckKey.getState(editor.state)!;
  const doc = editor.state.doc;
  const [from, to] = value.range ?? [0, doc.content.size];
  const fresh = findMisspellings(doc, checker, from, to).filter((r) => r.to > from && r.from < to);
  expect(pairs(value.set.find())).toEqual(pairs(fresh));
}

function mentionPairs(editor: Editor): Pair[] {
  return pairs(codexMentionsKey.getState(editor.state)!.set.find());
}

describe('marks near the view', () => {
  let editor: Editor;

  beforeAll(async () => {
    settings.spellcheck_enabled = true;
    setMentionEntries([{ id: 'anna', name: 'Anna' }]);
    editor = makeEditor(PARAGRAPHS, { extra: [CodexMentions] });
    await vi.waitFor(() => expect(spellcheckKey.getState(editor.state)!.set.find().length).toBe(40));
    // The rebuilds the plugins start themselves have run.
    await vi.waitFor(() => expect(mentionPairs(editor)).toHaveLength(40));
  });

  afterAll(() => {
    editor.destroy();
    setCurrentSpellChecker(null);
    setMentionEntries(null);
  });

  it('keeps marks only inside the range, and scrolling marks the text that came into it', () => {
    setRange(editor, [blockStart(editor, 10), blockStart(editor, 20)]);
    expect(spellcheckKey.getState(editor.state)!.set.find()).toHaveLength(10);
    expect(mentionPairs(editor)).toHaveLength(10);
    expectSpellingCurrent(editor);

    // Scrolled down over its end, far down, far up, then up over its start.
    for (const [a, b] of [
      [15, 30],
      [35, 40],
      [5, 12],
      [2, 8]
    ]) {
      setRange(editor, [blockStart(editor, a), blockStart(editor, b)]);
      expectSpellingCurrent(editor);
      const doc = editor.state.doc;
      const range = spellcheckKey.getState(editor.state)!.range!;
      expect(mentionPairs(editor)).toEqual(pairs(findMentions(doc, currentMentionMatcher()!, range[0], range[1])));
      expect(mentionPairs(editor)).toHaveLength(b - a);
    }
  });

  it.each<[string, (e: Editor) => void]>([
    [
      'typing a misspelling into a word',
      (e) => e.view.dispatch(e.state.tr.insertText('q', blockStart(e, 6) + 2))
    ],
    [
      'splitting a paragraph inside a misspelt word',
      (e) => e.view.dispatch(e.state.tr.split(blockStart(e, 7) + 1 + 'good word zq'.length))
    ],
    [
      'joining two paragraphs into one word',
      (e) => {
        // "… here" + "good …" becomes "heregood".
        const end = blockStart(e, 9) - 1;
        e.view.dispatch(e.state.tr.delete(end, end + 2));
      }
    ],
    [
      'pasting paragraphs with misspellings',
      (e) => {
        const s = e.state.schema;
        const para = (t: string) => s.nodes.paragraph.create(null, s.text(t));
        const slice = new Slice(Fragment.from([para('tail zzpasted'), para('more qqq'), para('head')]), 1, 1);
        const at = blockStart(e, 8) + 3;
        e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, at, at + 8)).replaceSelection(slice));
      }
    ],
    [
      'deleting across the start of the range',
      (e) => {
        const range = spellcheckKey.getState(e.state)!.range!;
        e.view.dispatch(e.state.tr.delete(range[0] - 10, range[0] + 12));
      }
    ],
    [
      'an edit outside the range',
      (e) => e.view.dispatch(e.state.tr.insertText(' qx', blockStart(e, 30) + 3))
    ]
  ])('after %s the marks in the range are a fresh scan', (_name, edit) => {
    setRange(editor, [blockStart(editor, 5), blockStart(editor, 12)]);
    const before = mentionPairs(editor).length;
    edit(editor);
    expectSpellingCurrent(editor);
    const range = spellcheckKey.getState(editor.state)!.range!;
    // Mentions move with the text until their rebuild; none leave the range.
    expect(mentionPairs(editor).every(([a, b]) => a >= range[0] && b <= range[1])).toBe(true);
    expect(mentionPairs(editor).length).toBeLessThanOrEqual(before + 1);
  });

  it("a paste's codex names are marked with it, a typed one once typing stops", () => {
    setRange(editor, [blockStart(editor, 5), blockStart(editor, 12)]);
    editor.view.dispatch(editor.state.tr.setMeta(codexMentionsKey, 'rebuild'));
    const s = editor.state.schema;
    const slice = new Slice(Fragment.from([s.nodes.paragraph.create(null, s.text('Anna and Anna met Bo'))]), 0, 0);
    const at = blockStart(editor, 8);
    editor.view.dispatch(editor.state.tr.replace(at, at, slice).setMeta('uiEvent', 'paste'));
    const range = spellcheckKey.getState(editor.state)!.range!;
    const fresh = pairs(findMentions(editor.state.doc, currentMentionMatcher()!, range[0], range[1]));
    expect(mentionPairs(editor)).toEqual(fresh);
    const typedAt = blockStart(editor, 6) + 1;
    editor.view.dispatch(editor.state.tr.insertText('Anna ', typedAt));
    expect(mentionPairs(editor)).not.toContainEqual([typedAt, typedAt + 4]);
  });

  it('a rebuild scans only the range, and the text outside it is marked once it comes into it', () => {
    setRange(editor, [blockStart(editor, 0), blockStart(editor, 3)]);
    editor.view.dispatch(editor.state.tr.setMeta(spellcheckKey, 'rebuild').setMeta(codexMentionsKey, 'rebuild'));
    expectSpellingCurrent(editor);
    expect(mentionPairs(editor)).toHaveLength(3);
    setRange(editor, [0, editor.state.doc.content.size]);
    expectSpellingCurrent(editor);
    const doc = editor.state.doc;
    expect(mentionPairs(editor)).toEqual(pairs(findMentions(doc, currentMentionMatcher()!)));
  });
});


describe('spelling marks while typing in a long block', () => {
  // One long paragraph: only the words around each change are scanned again,
  // and the marks are still exactly what a scan of the whole block finds.
  const WORDS = 'good zq word etc. text zx don\u2019t here qq and more cooperate'.split(' ');
  const LONG = Array.from({ length: 120 }, (_, i) => WORDS[i % WORDS.length]).join(' ');
  let editor: Editor;

  beforeAll(async () => {
    settings.spellcheck_enabled = true;
    editor = makeEditor(`<p>before zb</p><p>${LONG}</p><p>after za</p>`);
    await vi.waitFor(() => expect(spellcheckKey.getState(editor.state)!.set.find().length).toBeGreaterThan(30));
    setRange(editor, [0, editor.state.doc.content.size]);
  });

  afterAll(() => {
    editor.destroy();
    setCurrentSpellChecker(null);
  });

  /** The position of the n-th occurrence of `text` in the long block. */
  const at = (text: string, n = 0): number => {
    const start = blockStart(editor, 1) + 1;
    const block = editor.state.doc.child(1).textContent;
    let i = -1;
    for (let k = 0; k <= n; k++) i = block.indexOf(text, i + 1);
    return start + i;
  };
  const s = () => editor.state.schema;

  it.each<[string, (e: Editor) => Transaction]>([
    ['a letter typed at the end of a misspelt word', (e) => e.state.tr.insertText('q', at('zq') + 2)],
    ['a letter typed at the start of a good word', (e) => e.state.tr.insertText('x', at('good', 3))],
    ['a letter typed inside a good word', (e) => e.state.tr.insertText('x', at('word', 2) + 2)],
    ['a space splitting a good word in two misspelt ones', (e) => e.state.tr.insertText(' ', at('cooperate') + 3)],
    ['the space between two words deleted', (e) => e.state.tr.delete(at('zx') + 2, at('zx') + 3)],
    ['an apostrophe typed into a word', (e) => e.state.tr.insertText("'", at('zq', 2) + 1)],
    ['the full stop after an abbreviation deleted', (e) => e.state.tr.delete(at('etc.', 1) + 3, at('etc.', 1) + 4)],
    ['a full stop typed after a word', (e) => e.state.tr.insertText('.', at('here', 2) + 4)],
    ['a soft hyphen typed into a good word', (e) => e.state.tr.insertText('\u00ad', at('good', 5) + 2)],
    ['a footnote reference put into a word', (e) => e.state.tr.insert(at('word', 4) + 2, s().nodes.footnoteRef.create())],
    ['a word set in no language', (e) => e.state.tr.addMark(at('qq', 1), at('qq', 1) + 2, s().marks.lang.create({ lang: 'none' }))],
    ['a word taken out of no language', (e) => {
      const from = at('qq', 1);
      return e.state.tr.removeMark(from, from + 2, s().marks.lang);
    }],
    ['two places changed in one step', (e) => e.state.tr.insertText('z', at('more', 2)).insertText(' ', at('good', 6) + 2)],
    ['a word replaced across its neighbours', (e) => e.state.tr.insertText('goodzz wo', at('text', 3) - 2, at('text', 3) + 6)],
    ['a paragraph split inside a word', (e) => e.state.tr.split(at('cooperate', 2) + 4)],
    ['the first block joined to the long one', (e) => e.state.tr.delete(blockStart(e, 1) - 1, blockStart(e, 1) + 1)]
  ])('after %s the marks are a fresh scan', (_name, change) => {
    editor.view.dispatch(change(editor));
    expectSpellingCurrent(editor);
  });

  it('a long run of edits of every kind keeps the marks a fresh scan', () => {
    // A fixed sequence of pseudo-random edits in the long block (and at its edges).
    let seed = 7;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), (seed >>> 8) % n);
    const pieces = ['e', 'z', ' ', "'", '\u2019', '.', '\u00ad', 'good', 'word ', 'x.', ' zq ', 'etc.'];
    for (let i = 0; i < 300; i++) {
      const start = blockStart(editor, 1);
      const size = editor.state.doc.child(1).nodeSize;
      const pos = start + 1 + next(size - 1);
      const tr = editor.state.tr;
      const kind = next(10);
      if (kind < 6) tr.insertText(pieces[next(pieces.length)], pos);
      else if (kind < 9) tr.delete(pos, Math.min(pos + 1 + next(3), start + size - 1));
      else tr.addMark(pos, Math.min(pos + 4, start + size - 1), s().marks.lang.create({ lang: next(2) ? 'none' : 'fr' }));
      editor.view.dispatch(tr);
      expectSpellingCurrent(editor);
    }
  });

  it('an undo brings back the marks of the text it restores', () => {
    const before = pairs(spellcheckKey.getState(editor.state)!.set.find());
    editor.view.dispatch(editor.state.tr.insertText('qz', at('good', 8) + 1));
    expectSpellingCurrent(editor);
    editor.commands.undo();
    expectSpellingCurrent(editor);
    expect(pairs(spellcheckKey.getState(editor.state)!.set.find())).toEqual(before);
  });
});
