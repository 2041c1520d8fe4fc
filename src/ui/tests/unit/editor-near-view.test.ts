// The marks kept near the view through a long paste: only the text around
// the caret (which the view shows after it) is scanned at once, and the
// range shrinks to it, so the view's next measure scans the rest near it.

import { describe, expect, it } from 'vitest';
import { Slice } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';
import { Decoration } from '@tiptap/pm/view';
import { LARGE_CHANGE, mapNear, scanNear, type MarkScan } from '../../src/lib/editor/nearView';
import { manuscriptSchema } from '../../src/lib/editor/extensions';
import { EditorState } from '@tiptap/pm/state';

const schema = manuscriptSchema();
const para = (t: string) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] });

/** Marks every block it is asked to scan; counts the positions it read. */
function scanner(): { scan: MarkScan; read: number } {
  const out = { read: 0, scan: (() => []) as MarkScan };
  out.scan = (doc, from, to) => {
    out.read += to - from;
    const marks: Decoration[] = [];
    doc.nodesBetween(from, to, (node, pos) => {
      if (node.isTextblock) marks.push(Decoration.inline(pos + 1, pos + 1 + node.content.size, { class: 'x' }));
      return !node.isTextblock;
    });
    return marks;
  };
  return out;
}

describe('marks near the view', () => {
  const long = schema.nodeFromJSON({ type: 'doc', content: Array.from({ length: 800 }, (_, i) => para(`Pasted paragraph ${i} with some words in it.`)) });

  it('a long paste is scanned only around the caret, and the range shrinks to that', () => {
    const s = scanner();
    const state = EditorState.create({ schema, doc: schema.nodeFromJSON({ type: 'doc', content: [para('Start.')] }) });
    const before = { ...scanNear(state.doc, [0, state.doc.content.size], s.scan) };
    const tr = state.tr.replace(1, 1, new Slice(long.content, 1, 1));
    tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(1)));
    s.read = 0;
    const after = mapNear(before, tr, s.scan);
    expect(tr.doc.content.size).toBeGreaterThan(4 * LARGE_CHANGE);
    expect(s.read).toBeLessThanOrEqual(LARGE_CHANGE + 200);
    const [from, to] = after.range!;
    expect(to - from).toBeLessThanOrEqual(LARGE_CHANGE + 200);
    const head = tr.selection.head;
    expect(from <= head && head <= to).toBe(true);
    // every mark lies in the range, and the range's blocks are all marked
    const marks = after.set.find();
    expect(marks.every((d) => d.from >= from && d.to <= to)).toBe(true);
    expect(marks.length).toBeGreaterThan(10);
  });

  it('a short change keeps the range and scans only its block', () => {
    const s = scanner();
    const state = EditorState.create({ schema, doc: long });
    const range: [number, number] = [0, 2000];
    const before = scanNear(state.doc, range, s.scan);
    s.read = 0;
    const tr = state.tr.insertText('more ', 5);
    const after = mapNear(before, tr, s.scan);
    expect(after.range).toEqual([0, 2005]);
    expect(s.read).toBeLessThan(100);
  });
});
