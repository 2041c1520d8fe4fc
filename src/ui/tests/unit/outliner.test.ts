// The outliner's rules on small trees: numbering, the meta line, filters
// (codex names inside a document included), book groups, table rows and
// sorting, column moves, drop places, view settings in storage and the
// synopsis saver that never drops a waiting text.

import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DocumentRow } from '../../src/lib/stores/app.svelte';
import { buildCodexNameMatcher } from '../../src/lib/codex/matcher';
import { TreeIndex } from '../../src/lib/views/binder/tree';
import {
  bookGroups,
  countText,
  crumbTrail,
  fieldDialogReady,
  groupDropPlace,
  insideTarget,
  makeFilter,
  metaLine,
  mirrorTarget,
  movedPosition,
  noFilters,
  numbering,
  selectionContents,
  sortRows,
  tableDropPlace,
  tableRows,
  wordsInAll,
  type Filters
} from '../../src/lib/views/outliner/outline';
import { KEYS, loadViewSettings, tableTemplate, gridTemplate, write, writeText } from '../../src/lib/views/outliner/viewSettings';
import { SynopsisSaver } from '../../src/lib/views/outliner/synopsisSave';
import { popupTop } from '../../src/lib/views/outliner/outliner.svelte';

const para = (text: string) => JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });

type Spec = [id: string, parent: string | null, type: string, extra?: Partial<DocumentRow>];

function tree(specs: Spec[]): TreeIndex {
  const pos: Record<string, number> = {};
  const docs: DocumentRow[] = specs.map(([id, parent, type, extra]) => {
    const key = parent ?? '';
    pos[key] = (pos[key] ?? -1) + 1;
    return { id, parent_id: parent, name: id, doc_type: type, position: pos[key], ...extra } as DocumentRow;
  });
  return new TreeIndex(docs, { draftId: 'D', notesId: null, researchId: 'R', trashId: 'T' });
}

const BOOK: Spec[] = [
  ['D', null, 'system_folder', { system_role: 'draft' }],
  ['R', null, 'system_folder', { system_role: 'research' }],
  ['pro', 'D', 'chapter', { chapter_kind: 'prologue' }],
  ['c1', 'D', 'chapter'],
  ['s1', 'c1', 'scene'],
  ['n1', 'c1', 'note'],
  ['s2', 'c1', 'scene'],
  ['P', 'D', 'part'],
  ['c2', 'P', 'chapter'],
  ['rc', 'R', 'chapter'],
  ['rc2', 'R', 'chapter']
];

describe('numbers, words and the meta line', () => {
  const index = tree(BOOK);
  const numbers = numbering(index);
  const counts: Record<string, [number, number]> = { c1: [10, 0], s1: [100, 0], n1: [1000, 0], s2: [1, 0], c2: [5, 0] };

  it('numbers Draft chapters in binder order skipping kinds, scenes and outside chapters among their siblings', () => {
    expect(numbers.get('pro')).toBeUndefined();
    expect(numbers.get('c1')).toBe(1);
    expect(numbers.get('c2')).toBe(2);
    expect([numbers.get('s1'), numbers.get('s2')]).toEqual([1, 2]);
    expect([numbers.get('rc'), numbers.get('rc2')]).toEqual([1, 2]);
    expect(numbers.get('P')).toBeUndefined();
  });

  it('adds words inside without notes, and writes the card lines', () => {
    expect(wordsInAll(index, counts, 'c1')).toBe(111);
    expect(metaLine(index, counts, numbers, index.get('c1')!, true)).toBe('Chapter 1 · 111 words · 3 items');
    expect(metaLine(index, counts, numbers, index.get('s2')!, false)).toBe('Scene 2 · 1 word');
    expect(metaLine(index, counts, numbers, index.get('pro')!, false)).toBe('Chapter · 0 words');
    expect(metaLine(index, counts, numbers, index.get('P')!, true)).toBe('Part · 1 chapter · 5 words');
    expect(countText([])).toBe('0 items');
    const big = tree([['D', null, 'system_folder'], ['F', 'D', 'folder']]);
    expect(metaLine(big, {}, new Map(), big.get('F')!, true)).toBe('Folder · empty');
  });
});

describe('filters', () => {
  const index = tree([
    ['D', null, 'system_folder', { system_role: 'draft' }],
    ['c1', 'D', 'chapter', { label_id: 'L', synopsis: 'The storm' }],
    ['s1', 'c1', 'scene', { content: para('Mara walks in.') }],
    ['c2', 'D', 'chapter', { linked_entry_ids: '["bo"]' }],
    ['c3', 'D', 'chapter']
  ]);
  const matcher = buildCodexNameMatcher([
    { id: 'mara', name: 'Mara' },
    { id: 'bo', name: 'Bo' }
  ]);
  const kept = (f: Partial<Filters>) =>
    ['c1', 's1', 'c2', 'c3'].filter((id) => makeFilter(index, { ...noFilters(), ...f }, matcher)(index.get(id)!));

  it.each([
    [{}, ['c1', 's1', 'c2', 'c3']],
    [{ type: 'scene' as const }, ['s1']],
    [{ labelId: 'L' }, ['c1']],
    [{ search: '  STORM ' }, ['c1']],
    [{ entryIds: ['mara'] }, ['c1', 's1']],
    [{ entryIds: ['bo'] }, ['c2']]
  ])('%j keeps %j', (f, want) => {
    expect(kept(f)).toEqual(want);
  });

  it('never passes a system folder', () => {
    expect(makeFilter(index, noFilters(), null)(index.get('D')!)).toBe(false);
  });
});

describe('grid contents', () => {
  it('groups a folder of two parts with three loose chapters between them', () => {
    const index = tree([
      ['D', null, 'system_folder'],
      ['F', 'D', 'folder'],
      ['P1', 'F', 'part'],
      ['a', 'P1', 'chapter'],
      ['x', 'F', 'chapter'],
      ['y', 'F', 'chapter'],
      ['z', 'F', 'chapter'],
      ['P2', 'F', 'part']
    ]);
    const groups = bookGroups(index, 'F', () => true, false);
    expect(groups.map((g) => [g.headId, g.items.map((d) => d.id)])).toEqual([
      ['P1', ['a']],
      [null, ['x', 'y', 'z']],
      ['P2', []]
    ]);
    // with a filter on, empty groups go
    expect(bookGroups(index, 'F', (d) => d.id !== 'y', true).map((g) => g.headId)).toEqual(['P1', null]);
  });

  it('combines a selection without duplicates and walks crumbs from the root', () => {
    const index = tree(BOOK);
    expect(selectionContents(index, ['c1', 's1', 'pro'], false).map((d) => d.id)).toEqual(['s1', 'n1', 's2', 'pro']);
    expect(crumbTrail(index, 'D', 'c2').map((d) => d.id)).toEqual(['D', 'P', 'c2']);
  });
});

describe('table rows', () => {
  const index = tree(BOOK);

  it('walks depth first, skips collapsed rows, and limits a multi-selection', () => {
    expect(tableRows(index, 'D', [], new Set()).map((r) => `${r.doc.id}:${r.depth}`)).toEqual([
      'pro:0', 'c1:0', 's1:1', 'n1:1', 's2:1', 'P:0', 'c2:1'
    ]);
    expect(tableRows(index, 'D', [], new Set(['c1'])).map((r) => r.doc.id)).toEqual(['pro', 'c1', 'P', 'c2']);
    expect(tableRows(index, 'D', ['c1', 'c2'], new Set()).map((r) => r.doc.id)).toEqual(['c1', 's1', 'n1', 's2', 'c2']);
    expect(tableRows(index, 'c2', [], new Set()).map((r) => r.doc.id)).toEqual(['c2']);
  });

  it('sorts by words and flips, keeping tree order for ties', () => {
    const rows = tableRows(index, 'D', [], new Set());
    const words: Record<string, number> = { s1: 5, s2: 5, c2: 9 };
    const by = (dir: 1 | -1) => sortRows(rows, { key: 'words', dir }, (id) => words[id] ?? 0, () => '', () => '').map((r) => r.doc.id);
    expect(by(-1).slice(0, 3)).toEqual(['c2', 's1', 's2']);
    expect(by(1).slice(-3)).toEqual(['s1', 's2', 'c2']);
  });
});

describe('custom columns and the field dialog', () => {
  it('moves the second of three columns left below the first', () => {
    const defs = [{ position: 1 }, { position: 2 }, { position: 3 }];
    const left = movedPosition(defs, 1, -1)!;
    expect(left).toBeLessThan(1);
    expect(movedPosition(defs, 0, 1)).toBe(2.5);
    expect(movedPosition(defs, 2, 1)).toBeNull();
    expect(movedPosition(defs, 1, 1)).toBe(4);
  });

  it('will not add a dropdown without options or a blank name', () => {
    expect(fieldDialogReady('Mood', 'dropdown', [])).toBe(false);
    expect(fieldDialogReady('Mood', 'dropdown', ['Calm'])).toBe(true);
    expect(fieldDialogReady('  ', 'text', [])).toBe(false);
  });
});

describe('dropping', () => {
  const index = tree(BOOK);

  it('takes scenes into chapters, anything into parts, never chapters into chapters', () => {
    const doc = (id: string) => index.get(id);
    expect(insideTarget(index, doc('s1'), doc('c2'))).toBe(false); // c2 has no children: not drillable
    expect(insideTarget(index, doc('s2'), doc('c1'))).toBe(true);
    expect(insideTarget(index, doc('c2'), doc('c1'))).toBe(false);
    expect(insideTarget(index, doc('c1'), doc('P'))).toBe(true);
    expect(insideTarget(index, doc('P'), doc('P'))).toBe(false);
  });

  it('places rows and group cards next to their neighbours', () => {
    expect(tableDropPlace(index, 's1', 'P', 'inside', 'D')).toEqual({ parentId: 'P', index: 1 });
    expect(tableDropPlace(index, 'c2', 'c1', 'after', 'D')).toEqual({ parentId: 'D', index: 2 });
    expect(groupDropPlace(index, 'c1', [{ id: 's2' }, { id: 's1' }], 's2')).toEqual({ parentId: 'c1', index: 0 });
    expect(groupDropPlace(index, 'c1', [{ id: 's1' }, { id: 'x' }], 'x')).toEqual({ parentId: 'c1', index: 1 });
    expect(groupDropPlace(index, 'P', [{ id: 's1' }], 's1')).toEqual({ parentId: 'P', index: 1 });
    expect(mirrorTarget([{ id: 'a' }, { id: 'b' }], 'b')).toEqual({ targetId: 'a', indicator: 'after' });
    expect(mirrorTarget([{ id: 'b' }, { id: 'a' }], 'b')).toEqual({ targetId: 'a', indicator: 'before' });
  });
});

describe('view settings', () => {
  function memory(init: Record<string, string> = {}) {
    const data = new Map(Object.entries(init));
    return {
      data,
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
      removeItem: (k: string) => void data.delete(k)
    };
  }

  it('starts with the grid and medium cards, hides Target once, and removes the old keys', () => {
    const s = memory({ 'parvel.outliner.gridLayout': '1', [KEYS.colWidths]: '{"title":300,"words":3}' });
    const first = loadViewSettings(s);
    expect(first).toMatchObject({ viewMode: 'grid', cardSize: null, hiddenCols: ['target'], wrapText: false });
    expect(first.colWidths).toMatchObject({ title: 300, words: 20, synopsis: 240 });
    expect(s.data.has('parvel.outliner.gridLayout')).toBe(false);
    // shown by the writer: it stays shown
    s.setItem(KEYS.hiddenCols, '[]');
    expect(loadViewSettings(s).hiddenCols).toEqual([]);
    expect(gridTemplate(null, null)).toContain('220px');
    expect(gridTemplate(null, 3)).toBe('repeat(3, minmax(0, 1fr))');
  });

  it('reads back what it writes', () => {
    const s = memory();
    write(KEYS.viewMode, 'list', s);
    write(KEYS.cardSize, 'large', s);
    write(KEYS.flatView, true, s);
    writeText(KEYS.wrapText, '1', s);
    s.setItem(KEYS.altRows, 'not json');
    expect(loadViewSettings(s)).toMatchObject({ viewMode: 'list', cardSize: 'large', flatView: true, wrapText: true, altRows: false });
  });

  it('hides only Target when storage cannot be read', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); }, removeItem: () => {} };
    expect(loadViewSettings(broken).hiddenCols).toEqual(['target']);
  });

  it('flexes Synopsis when shown, else Title, and sums the minimum width', () => {
    const cols = [{ id: 'title', label: 'Title', custom: false }, { id: 'words', label: 'Words', custom: false }];
    expect(tableTemplate(cols, { title: 220, words: 80 })).toEqual({ template: '26px minmax(220px, 1fr) 80px 68px', minWidth: 26 + 300 + 68 });
  });
});

describe('the synopsis saver and the chip popup', () => {
  afterEach(() => vi.useRealTimers());

  it('saves 400 ms after the last key, and at once when flushed before that', async () => {
    vi.useFakeTimers();
    const saved: [string, string][] = [];
    const saver = new SynopsisSaver((id, text) => void saved.push([id, text]));
    saver.typed('a', 'H');
    vi.advanceTimersByTime(300);
    saver.typed('a', 'Hi');
    vi.advanceTimersByTime(399);
    expect(saved).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saved).toEqual([['a', 'Hi']]);
    saver.typed('b', 'late');
    vi.advanceTimersByTime(100);
    await saver.flushAll();
    expect(saved).toEqual([['a', 'Hi'], ['b', 'late']]);
    vi.advanceTimersByTime(1000);
    expect(saved).toHaveLength(2);
  });

  it('places the popup below a chip, or above it near the bottom edge, never above 8 px', () => {
    expect(popupTop({ top: 100, bottom: 120 }, 50, 800)).toBe(126);
    expect(popupTop({ top: 700, bottom: 720 }, 150, 800)).toBe(544);
    expect(popupTop({ top: 40, bottom: 60 }, 900, 800)).toBe(8);
  });
});
