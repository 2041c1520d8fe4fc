import { describe, expect, it } from 'vitest';
import type { DocumentRow } from '../../src/lib/stores/app.svelte';
import {
  applyLocalMove,
  computeDragTarget,
  getAllDescendantDocIds,
  getFlatDraftList,
  getScriveningsContentIds,
  insertionCandidate,
  keepUnchangedRows,
  insertionPlace,
  matterPlace,
  planDrop,
  resolveDropTarget,
  shownRows,
  statusProgress,
  storyStart,
  TreeIndex,
  wedgePath,
  excludedBy,
  type RowHit
} from '../../src/lib/views/binder/tree';
import { documentPlainText } from '../../src/lib/views/binder/plainText';
import { navAction, navigableRows } from '../../src/lib/views/binder/treeKeys';

const IDS = { draftId: 'D', notesId: 'N', researchId: 'R', trashId: 'T' };

// A small book: part P holds chapter X; chapter C holds scenes s1, s2;
// chapter E is empty; folder F in Research holds a note and a PDF.
function book(): DocumentRow[] {
  const rows: [string, string | null, string, number][] = [
    ['D', null, 'system_folder', 0],
    ['N', null, 'system_folder', 1],
    ['R', null, 'system_folder', 2],
    ['T', null, 'system_folder', 3],
    ['P', 'D', 'part', 0],
    ['X', 'P', 'chapter', 0],
    ['C', 'D', 'chapter', 1],
    ['s1', 'C', 'scene', 0],
    ['s2', 'C', 'scene', 1],
    ['E', 'D', 'chapter', 2],
    ['n1', 'R', 'note', 1],
    ['F', 'R', 'folder', 2],
    ['pdf', 'F', 'imported', 0],
    ['rn', 'F', 'note', 1],
    ['t1', 'T', 'scene', 0]
  ];
  return rows.map(([id, parent_id, doc_type, position]) => ({ id, parent_id, name: id, doc_type, position }));
}

const index = (docs = book()) => new TreeIndex(docs, IDS);

describe('tree order and expansion', () => {
  it('shows Draft open with top-level rows open, deeper rows closed, Research and Trash closed', () => {
    const rows = shownRows(index(), {});
    const keys = rows.filter((r) => r.kind !== 'separator').map((r) => r.key);
    expect(keys).toEqual(['section:draft', 'P', 'X', 'C', 's1', 's2', 'E', 'section:research', 'section:trash']);
    const x = rows.find((r) => r.key === 'X') as any;
    expect([x.depth, x.posinset, x.setsize, x.open]).toEqual([2, 1, 1, false]);
    const c = rows.find((r) => r.key === 'C') as any;
    expect([c.depth, c.posinset, c.setsize, c.open, c.hasChildren]).toEqual([1, 2, 3, true, true]);
  });

  it('keeps the earlier row of every document a change did not touch', () => {
    const before = book();
    const first = shownRows(index(before), {});
    const renamed = before.map((d) => (d.id === 's1' ? { ...d, name: 'Renamed' } : d));
    const second = keepUnchangedRows(first, shownRows(index(renamed), { C: false }));
    const same = (key: string) => second.find((r) => r.key === key) === first.find((r) => r.key === key);
    // s1 has a new record, C is closed now, the rest is as it was
    expect(['P', 'X', 'E', 'section:draft', 'sep:1'].every(same)).toBe(true);
    expect(['C'].some(same)).toBe(false);
    expect(second.some((r) => r.key === 's1')).toBe(false);
    const third = keepUnchangedRows(second, shownRows(index(renamed), {}));
    expect((third.find((r) => r.key === 's1') as any).doc.name).toBe('Renamed');
    expect(third.find((r) => r.key === 'P')).toBe(second.find((r) => r.key === 'P'));
  });

  it('lists research folders first, shows "Empty" in open empty folders and the trash list', () => {
    const docs = book();
    docs.push({ id: 'F2', parent_id: 'R', name: 'F2', doc_type: 'folder', position: 5 });
    const rows = shownRows(index(docs), { R: true, F: true, F2: true, T: true, D: false });
    expect(rows.filter((r) => r.kind !== 'separator').map((r) => r.key)).toEqual([
      'section:draft',
      'section:research',
      'F',
      'pdf',
      'rn',
      'F2',
      'F2:empty',
      'n1',
      'section:trash',
      't1'
    ]);
  });

  it('shows the empty-section texts', () => {
    const docs = book().filter((d) => d.id.length === 1 && !'PXCEF'.includes(d.id));
    const texts = shownRows(index(docs), { R: true, T: true }).filter((r) => r.kind === 'empty').map((r: any) => r.text);
    expect(texts).toEqual([
      'No chapters yet — use + to start one',
      'Nothing filed here yet — use + to add notes, images or web pages',
      'Nothing in the trash'
    ]);
  });

  it('orders flat lists and content ids depth first', () => {
    const i = index();
    expect(getFlatDraftList(i).map((d) => d.id)).toEqual(['P', 'X', 'C', 's1', 's2', 'E']);
    expect(getAllDescendantDocIds(i, 'D')).toEqual(['X', 'C', 's1', 's2', 'E']);
    expect(getScriveningsContentIds(i, 'C')).toEqual(['C', 's1', 's2']);
    expect(getScriveningsContentIds(i, 'P')).toEqual(['P', 'X']);
    expect(getScriveningsContentIds(i, 's2')).toEqual(['s2']);
  });

  it('finds the nearest excluded ancestor', () => {
    const docs = book().map((d) => (d.id === 'C' ? { ...d, excluded_from_compile: true } : d));
    const i = index(docs);
    expect(excludedBy(i, i.get('s1')!)).toMatchObject({ id: 'C' });
    expect(excludedBy(i, i.get('C')!)).toBe('self');
    expect(excludedBy(i, i.get('E')!)).toBeNull();
  });

  it.each([
    [['a'], 'a', 0],
    [['a', 'b', 'c'], 'b', 0.5],
    [['a', 'b', 'c'], 'c', 1],
    [['a', 'b'], 'x', null]
  ])('status progress of %j at %s is %s', (ids, id, progress) => {
    expect(statusProgress(ids.map((x) => ({ id: x })), id)).toBe(progress);
  });

  it('draws the wedge clockwise from 12 o clock', () => {
    expect(wedgePath(0.25)).toBe('M 7 7 L 7 1.4 A 5.6 5.6 0 0 1 12.6 7 Z');
    expect(wedgePath(0.75)).toContain(' 0 1 1 ');
  });
});

describe('insertion rule', () => {
  const sel = (lastId: string | null, at = 0) => ({ lastId, at });
  it.each([
    ['scene', 's2', { parentId: 'C', position: 2 }],
    ['chapter', 's2', { parentId: 'D', position: 2 }],
    ['part', 's2', { parentId: 'D', position: 2 }],
    ['part', 'X', { parentId: 'P', position: 1 }],
    ['chapter', 'X', { parentId: 'P', position: 1 }],
    ['scene', 'X', { parentId: 'X', position: 0 }],
    ['chapter', 'P', { parentId: 'P', position: 1 }],
    ['scene', null, { parentId: 'D', position: 3 }],
    ['scene', 'D', { parentId: 'D', position: 3 }]
  ])('a new %s with %s as candidate goes to %j', (t, candidate, place) => {
    expect(insertionPlace(index(), t, candidate)).toEqual(place);
  });

  it('takes the selection when made after the last opening, else the active document', () => {
    const i = index();
    expect(insertionCandidate(i, 's1', sel('E', 200), 100)).toBe('E');
    expect(insertionCandidate(i, 's1', sel('E', 50), 100)).toBe('s1');
    expect(insertionCandidate(i, null, sel('E', 0), 100)).toBe('E');
    expect(insertionCandidate(i, 'rn', sel(null), 0)).toBeNull();
  });

  // A Draft starting "title_page copyright", then a Prologue and chapters:
  // a front matter page goes among the pages a book prints before its story,
  // in their order; a back matter page at the end, whatever is open.
  it.each([
    ['dedication', 'title_page copyright chapter chapter', 2],
    ['dedication', 'title_page copyright epigraph chapter', 2],
    ['epigraph', 'title_page copyright dedication chapter', 3],
    ['title_page', 'copyright dedication chapter', 0],
    ['toc', 'title_page copyright dedication chapter', 3],
    ['dedication', 'chapter chapter', 0],
    ['dedication', '', 0],
    ['about_author', 'title_page copyright chapter chapter', 4],
    ['glossary', '', 0]
  ])('puts a new %s page into "%s" at %i', (kind, draft, at) => {
    const rows = draft
      .split(' ')
      .filter(Boolean)
      .map((doc_type, position) => ({ id: `d${position}`, parent_id: 'D', name: doc_type, doc_type, position }));
    const docs = [...book().filter((d) => d.parent_id !== 'D' && !['X', 's1', 's2'].includes(d.id)), ...rows];
    expect(matterPlace(index(docs), kind)).toEqual({ parentId: 'D', position: at });
  });

  it.each([
    ['a new book', 'title_page copyright', 2],
    ['front matter and a chapter', 'title_page copyright dedication chapter', 3],
    ['a chapter before the title page', 'chapter title_page copyright', 0],
    ['an empty Draft', '', 0]
  ])('begins the story of %s after the front matter it starts with', (_what, types, at) => {
    const rows = types
      .split(' ')
      .filter(Boolean)
      .map((t, i) => ({ id: `k${i}`, parent_id: 'D', name: t, doc_type: t, position: i }) as DocumentRow);
    expect(storyStart(new TreeIndex([{ id: 'D', parent_id: null, name: 'Draft', doc_type: 'system_folder', position: 0 } as DocumentRow, ...rows], IDS))).toBe(at);
  });
});

describe('drag targets and drops', () => {
  const ROW_H = 20;
  // rows laid out as the binder shows them with C open: P, X(closed), C, s1, s2, E
  const top: Record<string, number> = { P: 0, C: 20, s1: 40, s2: 60, E: 80, D: -20, T: 200, R: 180, F: 300, rn: 320 };
  const depth: Record<string, number> = { P: 1, C: 1, s1: 2, s2: 2, E: 1, D: 0, T: 0, R: 0, F: 1, rn: 2 };
  const hit = (id: string): RowHit => ({ id, top: top[id], height: ROW_H, left: 0, depth: depth[id] });
  const open = (id: string) => id === 'C';

  it.each([
    ['P', 'E', 10, 'inside'],
    ['P', 'E', 17, 'after'],
    ['P', 'E', 3, 'before'],
    ['s2', 's1', 4, 'before'],
    ['E', 's1', 15, 'after']
  ])('dragging %s over %s at %s px into the row gives %s', (dragged, over, t, indicator) => {
    const target = computeDragTarget(index(), open, hit(over), 100, top[over] + t, dragged);
    expect(target?.indicator).toBe(indicator);
  });

  it('a part over the middle of a chapter targets inside it; the move then refuses it', () => {
    const t = computeDragTarget(index(), open, hit('E'), 100, 90, 'P');
    expect(t).toEqual({ targetId: 'E', indicator: 'inside' });
  });

  it('turns "after" on an open container into "before" its first child', () => {
    expect(computeDragTarget(index(), open, hit('C'), 100, 38, 'E')).toEqual({ targetId: 's1', indicator: 'before' });
  });

  it('climbs out below the last child when the pointer is left of its indentation', () => {
    // s2 is the last child of C, depth 2: indentation edge at 0 + 14 + 8 = 22
    expect(computeDragTarget(index(), open, hit('s2'), 10, 78, 's1')).toEqual({ targetId: 'C', indicator: 'after' });
    expect(computeDragTarget(index(), open, hit('s2'), 30, 78, 's1')).toEqual({ targetId: 's2', indicator: 'after' });
  });

  it('targets section rows inside, and never the dragged row', () => {
    expect(computeDragTarget(index(), open, hit('T'), 5, 205, 's1')).toEqual({ targetId: 'T', indicator: 'inside' });
    expect(computeDragTarget(index(), open, hit('s1'), 5, 41, 's1')).toBeNull();
    expect(computeDragTarget(index(), open, null, 5, 41, 's1')).toBeNull();
  });

  it('resolves places among siblings other than the dragged row', () => {
    expect(resolveDropTarget(index(), 'C', 'inside', 's1')).toEqual({ parentId: 'C', position: 1 });
    expect(resolveDropTarget(index(), 'E', 'before', 'P')).toEqual({ parentId: 'D', position: 1 });
    expect(resolveDropTarget(index(), 'E', 'after', 'P')).toEqual({ parentId: 'D', position: 2 });
    expect(resolveDropTarget(index(), 'D', 'after', 'P')).toBeNull();
  });

  it.each([
    ['a part inside a chapter moves (refused later by the move)', 'draft', 'P', 'C', 'inside', [], 'move'],
    ['a research PDF into Draft', 'research', 'pdf', 'E', 'after', [], 'none'],
    ['a research note into Draft', 'research', 'rn', 'E', 'after', [], 'move'],
    ['a Draft row onto Notes', 'draft', 's1', 'N', 'inside', [], 'none'],
    ['a research row onto Research', 'research', 'rn', 'R', 'inside', [], 'none'],
    ['a row into its own descendant', 'draft', 'C', 's1', 'before', [], 'none'],
    ['a selection onto Trash', 'draft', 's1', 'T', 'inside', ['s1', 's2', 'E'], 'trash'],
    ['a trash row onto Trash', 'trash', 't1', 'T', 'inside', [], 'none'],
    ['a trash row into Draft', 'trash', 't1', 'C', 'inside', [], 'restore-move']
  ])('%s: %s', (_, from, dragged, target, indicator, selection, type) => {
    const plan = planDrop(index(), from as any, dragged, { targetId: target, indicator: indicator as any }, selection);
    expect(plan.type).toBe(type);
  });

  it('trashes the whole selection only when the dragged row is in it', () => {
    const onTrash = { targetId: 'T', indicator: 'inside' as const };
    expect(planDrop(index(), 'draft', 's1', onTrash, ['s1', 's2', 'E'])).toEqual({ type: 'trash', ids: ['s1', 's2', 'E'] });
    expect(planDrop(index(), 'draft', 'X', onTrash, ['s1', 's2', 'E'])).toEqual({ type: 'trash', ids: ['X'] });
  });

  it('renumbers old and new siblings on a local move', () => {
    const before = book();
    let docs = applyLocalMove(before, IDS, 's1', 'E', 0);
    const at = (id: string) => docs.find((d) => d.id === id)!;
    expect([at('s1').parent_id, at('s1').position, at('s2').position]).toEqual(['E', 0, 0]);
    expect(before.find((d) => d.id === 's1')!.parent_id).not.toBe('E');
    docs = applyLocalMove(docs, IDS, 'E', 'D', 0);
    expect(['E', 'P', 'C'].map((id) => at(id).position)).toEqual([0, 1, 2]);
  });
});

describe('plain text of stored content', () => {
  it.each([
    ['<p>One &amp; two</p><p>Three<br>four</p>', 'One & two\n\nThree\nfour'],
    [
      JSON.stringify({
        type: 'doc',
        content: [
          { type: 'paragraph', content: [{ type: 'text', text: 'A' }, { type: 'hardBreak' }, { type: 'text', text: 'B' }] },
          { type: 'paragraph' },
          { type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x' }] }] }, { type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'y' }] }] }] }
        ]
      }),
      'A\nB\n\nx\ny'
    ],
    ['not json', '']
  ])('%s', (content, text) => {
    expect(documentPlainText(content)).toBe(text);
  });
});

describe('keyboard navigation', () => {
  // Draft open with P open, Research open with F open, Trash open.
  const rows = () => navigableRows(shownRows(index(), { R: true, F: true, T: true, P: true }));

  it('walks the Draft, Research and trash rows in order, without the section rows', () => {
    expect(rows().map((r) => r.key)).toEqual(['P', 'X', 'C', 's1', 's2', 'E', 'F', 'pdf', 'rn', 'n1', 't1']);
  });

  it.each([
    // focused row, key, shift, what happens
    [null, 'ArrowDown', false, { type: 'focus', key: 'P', open: true }],
    [null, 'ArrowUp', false, { type: 'focus', key: 'P', open: true }],
    ['P', 'ArrowDown', false, { type: 'focus', key: 'X', open: true }],
    ['E', 'ArrowDown', false, { type: 'focus', key: 'F', open: true }],
    ['P', 'ArrowUp', false, { type: 'stay' }],
    ['t1', 'ArrowDown', false, { type: 'stay' }],
    ['C', 'Home', false, { type: 'focus', key: 'P', open: true }],
    ['C', 'End', false, { type: 'focus', key: 't1', open: true }],
    ['P', 'ArrowRight', false, { type: 'focus', key: 'X', open: false }],
    ['P', 'ArrowLeft', false, { type: 'expand', key: 'P', open: false }],
    ['s2', 'ArrowLeft', false, { type: 'focus', key: 'C', open: false }],
    ['s2', 'ArrowRight', false, null],
    ['E', 'ArrowRight', false, null],
    ['pdf', 'ArrowLeft', false, { type: 'focus', key: 'F', open: false }],
    ['n1', 'ArrowLeft', false, { type: 'stay' }],
    ['t1', 'ArrowLeft', false, null],
    ['C', 'Enter', false, { type: 'click' }],
    [null, 'Enter', false, null],
    ['C', 'F10', true, { type: 'menu' }],
    ['C', 'F10', false, null],
    ['C', 'ContextMenu', false, { type: 'menu' }],
    ['C', 'a', false, null]
  ] as const)('%s + %s (Shift %s)', (focus, key, shift, want) => {
    expect(navAction(rows(), focus, key, shift)).toEqual(want);
  });

  it('opens a closed row with children on ArrowRight', () => {
    const closed = navigableRows(shownRows(index(), { C: false }));
    expect(navAction(closed, 'C', 'ArrowRight')).toEqual({ type: 'expand', key: 'C', open: true });
  });
});
