import { describe, expect, it } from 'vitest';
import { changeGroups, compareDocs, diffTokens, sameImage, tokenize, type JsonDoc } from '../../src/lib/views/snapshots/compare';
import { snapshotPaneFor } from '../../src/lib/views/snapshots/snapshots.svelte';

const shape = { leaves: ['image', 'hardBreak'], textblocks: ['paragraph', 'heading'] };
const doc = (...paras: string[]): JsonDoc => ({
  type: 'doc',
  content: paras.map((p) => (p ? { type: 'paragraph', content: [{ type: 'text', text: p }] } : { type: 'paragraph' }))
});

/** The snapshot text each group brings back, and what it takes away. */
function describeGroups(snap: JsonDoc, cur: JsonDoc) {
  const { groups } = compareDocs(snap, cur, shape);
  const text = (from: number, to: number) => {
    // positions inside single-paragraph fixtures: paragraph i starts after its opening
    let pos = 0;
    for (const p of snap.content ?? []) {
      const t = p.content?.[0]?.text ?? '';
      if (from >= pos + 1 && to <= pos + 1 + t.length) return t.slice(from - pos - 1, to - pos - 1);
      pos += t.length + 2;
    }
    return '?';
  };
  return groups!.map((g) => ({ back: g.ranges.map((r) => text(r.from, r.to)), removed: g.removed }));
}

describe('snapshot comparison', () => {
  it('keeps token positions as the editor counts them, with a break before each later block', () => {
    const tokens = tokenize(doc('ab cd', '', 'e'), shape);
    expect(tokens.map((t) => [t.text, t.pos])).toEqual([
      ['ab', 1],
      [' ', 3],
      ['cd', 4],
      ['\n', null],
      ['\n', null],
      ['e', 10]
    ]);
  });

  it.each([
    ['equal texts are the same', doc('one two'), doc('one two'), []],
    ['a word changed', doc('the red fox'), doc('the blue fox'), [{ back: ['red'], removed: 'blue' }]],
    ['changes separated only by spaces form one group', doc('a b c d'), doc('a x y d'), [{ back: ['b', 'c'], removed: 'x y' }]],
    ['changes apart form two groups', doc('a b c d e'), doc('x b c d y'), [{ back: ['a'], removed: 'x' }, { back: ['e'], removed: 'y' }]],
    ['text lost across a paragraph boundary reads on one line', doc('keep'), doc('keep', 'gone away', 'too'), [{ back: [], removed: 'gone away too' }]]
  ])('%s', (_name, snap, cur, expected) => {
    expect(describeGroups(snap, cur)).toEqual(expected);
  });

  it('anchors text the snapshot lacks at the next snapshot token', () => {
    const { groups } = compareDocs(doc('a c'), doc('a b c'), shape);
    expect(groups).toEqual([{ ranges: [], removed: 'b', anchor: 3 }]);
  });

  it('gives no comparison past 120,000 tokens, which never counts as the same', () => {
    const big = doc(Array.from({ length: 60_001 }, () => 'w').join(' '));
    const result = compareDocs(big, big, shape);
    expect(result).toEqual({ groups: null, sameText: false });
  });

  it('reports two unrelated long versions as one change group once the edits pass the bound', () => {
    const words = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`).join(' ');
    const snap = doc(`start ${words('a', 3000)} end`);
    const cur = doc(`start ${words('b', 3000)} end`);
    const result = compareDocs(snap, cur, shape, 500);
    expect(result.groups).toHaveLength(1);
    expect(result.groups![0].removed.startsWith('b0 b1')).toBe(true);
  });

  it('matches a shortest edit script on small inputs', () => {
    const t = (s: string) => s.split('').map((c, i) => ({ text: c, pos: i + 1, kind: 'word' as const }));
    const runs = diffTokens(t('abcabba'), t('cbabac'))!;
    const edits = runs.filter((r) => r.op !== 'eq').reduce((n, r) => n + r.tokens.length, 0);
    expect(edits).toBe(5);
    expect(changeGroups([{ op: 'eq', tokens: t('ab') }])).toEqual([]);
  });

  it.each([
    [undefined, 'pic.png', true],
    ['', null, true],
    ['', 'pic.png', false],
    ['pic.png', 'pic.png', true],
    ['old.png', 'pic.png', false]
  ])('a recorded image %j against the current %j matches: %s', (recorded, current, same) => {
    expect(sameImage(recorded, current)).toBe(same);
  });
});

describe('choosing the snapshot pane', () => {
  const pane = (id: string, doc: string | null, snapshotId?: string) => ({ id, activeDocId: doc, activeResearchItemId: null, snapshotId });
  it.each([
    ['one pane: add one', [pane('1', 'd')], -1],
    ['a pane already showing a snapshot', [pane('1', 'd'), pane('2', 'x', 's'), pane('3', 'y')], 1],
    ['the last pane not showing the document', [pane('1', 'x'), pane('2', 'd'), pane('3', 'd')], 0],
    ['the last pane when every pane shows it', [pane('1', 'd'), pane('2', 'd')], 1]
  ])('%s', (_name, panes, index) => {
    expect(snapshotPaneFor(panes, 'd')).toBe(index);
  });
});
