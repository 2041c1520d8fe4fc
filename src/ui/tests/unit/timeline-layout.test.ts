import { describe, expect, it } from 'vitest';
import { CALENDAR_OFF, type TimelineCalendar } from '../../src/lib/stores/calendar';
import {
  ageText,
  birthKey,
  buildLanes,
  chapterLine,
  charMeasure,
  clashText,
  computeAxis,
  findClashes,
  gapLabels,
  gridColumns,
  bookDocs,
  readingNumbers,
  labelWidth,
  laneHeight,
  nudgeStart,
  packRows,
  placeLane,
  placePeriods,
  rulerTicks,
  searchEvents,
  visibleTickLabels,
  type TimelineEvent,
  type TimelineMarker
} from '../../src/lib/views/timeline/layout';

let n = 0;
const ev = (start: number, more: Partial<TimelineEvent> = {}): TimelineEvent => ({
  id: more.id ?? `e${++n}`,
  title: 'Event',
  description: '',
  story_date_label: '',
  story_sort_key: start,
  plotline_id: null,
  document_id: null,
  end_sort_key: null,
  linked_entry_ids: '[]',
  ...more
});
const marker = (start: number, end: number | null, label = 'P', id = `m${start}`): TimelineMarker => ({
  id,
  label,
  start_key: start,
  end_key: end,
  color: '#d4a853'
});
const cal = (epoch: string, dpu = 1): TimelineCalendar => ({ enabled: true, epoch_date: epoch, days_per_unit: dpu, date_field_id: null });

describe('axis', () => {
  it.each([
    ['nothing', [], [], -1, 11],
    ['one event', [ev(5)], [], 4, 7],
    ['events and a span period', [ev(0), ev(50, { end_sort_key: 100 })], [marker(-100, 0)], -108, 108]
  ])('%s', (_n, events, markers, start, end) => {
    const a = computeAxis(events as TimelineEvent[], markers as TimelineMarker[]);
    expect([a.start, a.end]).toEqual([start, end]);
  });
});

describe('rows', () => {
  it('packs items stepping down through rows, and returns to row 0 when clear', () => {
    expect(
      packRows([
        { left: 0, right: 300 },
        { left: 50, right: 120 },
        { left: 150, right: 200 },
        { left: 1000, right: 1100 }
      ])
    ).toEqual([0, 1, 2, 0]);
    expect(packRows([{ left: 0, right: 10 }, { left: 24, right: 30 }, { left: 37, right: 40 }])).toEqual([0, 0, 1]);
  });

  it('draws a short span at the minimum bar width with its label at its start', () => {
    const axis = computeAxis([], []);
    const opts = { density: 'comfortable' as const, calendar: CALENDAR_OFF, unitLabel: 'Day', measure: charMeasure };
    const { items, rows } = placeLane([ev(1, { id: 's', end_sort_key: 1.2 })], axis, 24, opts);
    expect(items[0].width).toBe(20);
    expect(items[0].labelLeft).toBe(items[0].x);
    expect(rows).toBe(1);
  });

  it('measures labels by density', () => {
    const e = ev(1, { title: 'abc', description: 'x'.repeat(30) });
    const base = { calendar: CALENDAR_OFF, unitLabel: 'Day', measure: charMeasure };
    expect(labelWidth(e, { ...base, density: 'compact' })).toBe(Math.ceil(3 * 6.8) + 6);
    expect(labelWidth(e, { ...base, density: 'comfortable' })).toBe(Math.ceil('Day 1'.length * 6.8) + 6);
    expect(labelWidth(e, { ...base, density: 'detailed', peopleCount: () => 6 })).toBe(Math.ceil(30 * 6.8) + 6);
    expect(labelWidth(ev(1, { title: 'abc' }), { ...base, density: 'detailed', peopleCount: () => 6 })).toBe(5 * 21 + 26 + 6);
    expect(labelWidth(ev(1, { title: 'abc', description: 'x'.repeat(90) }), { ...base, density: 'detailed' })).toBe(300);
    expect(labelWidth(ev(1, { title: 'y'.repeat(100) }), { ...base, density: 'compact' })).toBe(220);
  });

  it('labels gaps with room for them', () => {
    const axis = computeAxis([], []);
    const opts = { density: 'compact' as const, calendar: CALENDAR_OFF, unitLabel: 'Day', measure: () => 10 };
    const events = [ev(0, { id: 'a' }), ev(4, { id: 'b', end_sort_key: 6 }), ev(9, { id: 'c' }), ev(9.001, { id: 'd' })];
    const { items } = placeLane(events, axis, 40, opts);
    const labels = gapLabels(items, CALENDAR_OFF, 'Day', () => 40);
    expect(labels.map((l) => l.text)).toEqual(['+4 days', '+3 days']);
    const dated = gapLabels(items, cal('1815-01-01', 7), 'Day', () => 40);
    expect(dated.map((l) => l.text)).toEqual(['+4 weeks', '+3 weeks']);
  });

  it.each([
    [1, 52, null, 68],
    [0, 34, null, 60],
    [3, 52, 100, 172],
    [1, 52, 300, 300]
  ])('%i rows of %i px with %j by hand make a lane of %i', (rows, rowH, byHand, h) => {
    expect(laneHeight(rows, rowH, byHand)).toBe(h);
  });
});

describe('ticks', () => {
  const axisOf = (start: number, end: number) => ({ dataMin: start, dataMax: end, start, end });

  it('without dates: minors every 5 keys and majors every 25 at 24 px per key', () => {
    const t = rulerTicks(axisOf(-1, 60), 24, CALENDAR_OFF, 'Turn');
    expect(t.minors.map((m) => m.key)).toEqual([0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60]);
    expect(t.majors).toEqual([
      { key: 0, label: 'Turn 0' },
      { key: 25, label: 'Turn 25' },
      { key: 50, label: 'Turn 50' }
    ]);
  });

  const c = cal('1815-01-01');
  it.each([
    // px per key, first majors, minor step check
    [24, ['January 1815', 'February 1815'], ['1', '3', '5']],
    [1, ['1815', '1816'], ['Jan', 'Mar', 'May']],
    [0.5, ['1820s'], ['1815', '1816', '1817']]
  ])('with dates at %d px per key', (px, majors, minors) => {
    const t = rulerTicks(axisOf(0, 5000), px, c, 'Day');
    expect(t.majors.slice(0, majors.length).map((m) => m.label)).toEqual(majors);
    expect(t.minors.slice(0, minors.length).map((m) => m.label)).toEqual(minors);
  });

  it('adds a major at the axis start when the first falls later', () => {
    const t = rulerTicks(axisOf(10, 100), 24, c, 'Day');
    expect(t.majors[0]).toEqual({ key: 10, label: 'January 1815' });
    expect(t.majors[1].label).toBe('February 1815');
  });

  it('hides labels without room', () => {
    const ticks = {
      majors: [
        { key: 0, label: 'aa' },
        { key: 1, label: 'b'.repeat(11) }
      ],
      minors: [
        { key: 0, label: 'x' },
        { key: 0.2, label: 'y' },
        { key: 1, label: 'z' },
        { key: 2.9, label: 'w' }
      ]
    };
    const vis = visibleTickLabels(ticks, (k) => 20 + k * 30, 100, (t) => t.length * 5);
    expect(vis).toEqual({ majors: [true, false], minors: [true, false, true, false] });
  });
});

describe('periods on the ruler', () => {
  it('stack into rows and size their labels', () => {
    const x = (k: number) => k * 10;
    const { periods, rows, rulerHeight } = placePeriods(
      [marker(0, 10, 'Long span', 'a'), marker(5, null, 'Moment', 'b'), marker(10, 12, 'Short but very long label', 'c')],
      x,
      500,
      (t) => t.length * 5
    );
    expect(periods.map((p) => [p.marker.id, p.row])).toEqual([
      ['a', 0],
      ['b', 1],
      ['c', 0]
    ]);
    expect(rows).toBe(2);
    expect(rulerHeight).toBe(42 + 48 + 6);
    expect(periods[0].labelWidth).toBe(86);
    expect(periods[2].labelWidth).toBe(125);
    expect(placePeriods([], x, 500, charMeasure).rulerHeight).toBe(42);
  });
});

describe('nudging a drop', () => {
  it.each([
    [5.2, [5], 5.5],
    [5.2, [5, 7], 6],
    [4.8, [5], 4.5],
    [4.8, [5, 2], 3.5],
    [5.2, [], 5],
    [6.6, [5], 7]
  ])('%d beside %j lands at %d', (start, others, at) => {
    expect(nudgeStart(start, others)).toBe(at);
  });
});

describe('clashes', () => {
  it('flags one person in two places', () => {
    const entries = [{ id: 'k', entry_type: 'character', name: 'Kaleth' }];
    const a = ev(0, { id: 'a', title: 'Siege', end_sort_key: 5, linked_entry_ids: '["k"]' });
    const b = ev(5, { id: 'b', title: 'Feast', linked_entry_ids: '["k"]' });
    const c = ev(6, { id: 'c', title: 'Ride', linked_entry_ids: '["k","gone"]' });
    const d = ev(7, { id: 'd', title: 'Rest', linked_entry_ids: '["gone"]' });
    const clashes = findClashes([a, b, c, d], entries);
    expect(clashes.get('a')).toEqual([{ other: 'Feast', who: 'Kaleth' }]);
    expect(clashes.has('c')).toBe(false);
    expect(clashText(clashes.get('b')!)).toBe('Kaleth is also in "Siege" at this time');
    const more = findClashes([ev(1, { id: 'x', title: 'X', linked_entry_ids: '["g"]' }), ev(1, { title: 'Y', linked_entry_ids: '["g"]' }), ev(1, { title: 'Z', linked_entry_ids: '["g"]' })], []);
    expect(clashText(more.get('x')!)).toBe('someone is also in "Y" at this time (and 1 more)');
  });
});

describe('people and ages', () => {
  const labels = new Map([['f1', 'Date of Birth']]);
  it.each([
    [{ f1: '1 May 1800' }, cal('1815-01-01'), 0, '14'],
    [{ f1: '1 Dec 1814' }, cal('1815-01-01'), 0, '1 month'],
    [{ f1: '25 Dec 1814' }, cal('1815-01-01'), 0, '7 days'],
    [{ f1: '1 May 1816' }, cal('1815-01-01'), 0, null],
    [{ born: 'Year -20' }, CALENDAR_OFF, 5, '25 days'],
    [{ ' DOB ': '12.5' }, CALENDAR_OFF, 13, '0 days'],
    [{ f1: 'long ago', Born: '1790' }, cal('1815-01-01'), 0, '25']
  ])('fields %j at key %d read age %j', (fields, c, at, age) => {
    const entry = { id: 'p', entry_type: 'character', name: 'P', fields: JSON.stringify(fields) };
    const born = birthKey(entry, labels, c).key;
    expect(born === null ? null : ageText(at, born, c, 'Day')).toBe(age);
  });
});

describe('lanes', () => {
  const plotlines = [
    { id: 'p2', name: 'Sub', color: '#5a8c6e', position: 1, codex_entry_id: null },
    { id: 'p1', name: 'Main', color: '#8a7a63', position: 0, codex_entry_id: null }
  ];
  it('groups by plotline with a trailing No plotline lane', () => {
    const lanes = buildLanes([ev(3, { id: 'a', plotline_id: 'p1' }), ev(1, { id: 'b', plotline_id: 'p1' }), ev(0, { id: 'c', plotline_id: 'gone' })], plotlines, 'plotline');
    expect(lanes.map((l) => [l.id, l.events.map((e) => e.id)])).toEqual([
      ['p1', ['b', 'a']],
      ['p2', []],
      ['__none__', ['c']]
    ]);
  });

  it('groups by a codex category, an event in every lane it names', () => {
    const entries = [
      { id: 'x', entry_type: 'character', name: 'Zed', position: 0 },
      { id: 'y', entry_type: 'character', name: 'Amy', position: 0 },
      { id: 'z', entry_type: 'character', name: 'Idle', position: 1 },
      { id: 'l', entry_type: 'location', name: 'Town', position: 0 }
    ];
    const lanes = buildLanes(
      [ev(0, { id: 'a', linked_entry_ids: '["x","y","x"]' }), ev(1, { id: 'b', linked_entry_ids: '["l"]' })],
      plotlines,
      'character',
      entries,
      (e) => (e.id === 'x' ? '#b45050' : null)
    );
    expect(lanes.map((l) => [l.name, l.color, l.events.map((e) => e.id)])).toEqual([
      ['Amy', '#8a7a63', ['a']],
      ['Zed', '#b45050', ['a']],
      ['Not tagged', '#8a8f98', ['b']]
    ]);
  });
});

describe('the book', () => {
  const folders = { draftId: 'D', researchId: 'R', notesId: 'N', trashId: 'T' };
  const docs = [
    { id: 'D', parent_id: null, name: 'Draft', doc_type: 'folder', position: 0 },
    { id: 'R', parent_id: null, name: 'Research', doc_type: 'folder', position: 1 },
    { id: 'N', parent_id: null, name: 'Notes', doc_type: 'folder', position: 2 },
    { id: 'T', parent_id: null, name: 'Trash', doc_type: 'folder', position: 3 },
    { id: 'c2', parent_id: 'D', name: 'Two', doc_type: 'chapter', position: 2 },
    { id: 'c1', parent_id: 'D', name: 'One', doc_type: 'chapter', position: 1 },
    { id: 's1', parent_id: 'c1', name: 'Dawn', doc_type: 'scene', position: 0 },
    { id: 'loose', parent_id: 'D', name: 'Loose', doc_type: 'scene', position: 3 },
    { id: 'rs', parent_id: 'R', name: 'Map', doc_type: 'scene', position: 0 },
    { id: 'tc', parent_id: 'T', name: 'Gone', doc_type: 'chapter', position: 0 }
  ];
  const byId = new Map(docs.map((d) => [d.id, d]));
  const book = bookDocs(docs, folders);

  it('lists chapters and scenes in reading order with numbers', () => {
    expect(book.map((b) => [b.doc.id, b.chapterId])).toEqual([
      ['c1', 'c1'],
      ['s1', 'c1'],
      ['c2', 'c2'],
      ['loose', null]
    ]);
    const { reading, chapter } = readingNumbers(book);
    expect([reading.get('c2'), chapter.get('c2'), chapter.get('s1')]).toEqual([3, 2, undefined]);
    expect(chapterLine(byId.get('s1'), byId, chapter, folders)).toBe('Chapter 1 · One › Dawn');
    expect(chapterLine(byId.get('c2'), byId, chapter, folders)).toBe('Chapter 2 · Two');
    expect(chapterLine(byId.get('rs'), byId, chapter, folders)).toBe('Research › Map');
  });

  it('numbers chapters as the book prints them: a prologue and an epilogue, and a part page, not counted', () => {
    const withKinds = [
      { id: 'D', parent_id: null, name: 'Draft', doc_type: 'system_folder', position: 0 },
      { id: 'pro', parent_id: 'D', name: 'Prologue', doc_type: 'chapter', chapter_kind: 'prologue', position: 0 },
      { id: 'p1', parent_id: 'D', name: 'Part One', doc_type: 'part', position: 1 },
      { id: 'one', parent_id: 'p1', name: 'Chapter One: The Lighthouse', doc_type: 'chapter', position: 0 },
      { id: 'two', parent_id: 'p1', name: 'Chapter Two', doc_type: 'chapter', position: 1 },
      { id: 'epi', parent_id: 'D', name: 'Epilogue', doc_type: 'chapter', chapter_kind: 'epilogue', position: 2 }
    ];
    const ids = new Map(withKinds.map((d) => [d.id, d]));
    const { chapter } = readingNumbers(bookDocs(withKinds, { ...folders, draftId: 'D' }));
    expect(chapterLine(ids.get('one'), ids, chapter, folders)).toBe('Chapter 1 · Chapter One: The Lighthouse');
    expect(chapterLine(ids.get('two'), ids, chapter, folders)).toBe('Chapter 2 · Chapter Two');
    expect(chapterLine(ids.get('pro'), ids, chapter, folders)).toBe('Prologue');
    expect(chapterLine(ids.get('epi'), ids, chapter, folders)).toBe('Epilogue');
  });

  it('gives the story grid its columns', () => {
    const events = [ev(0, { id: 'a', document_id: 's1' }), ev(0, { id: 'b', document_id: 'rs' }), ev(0, { id: 'c' })];
    const { columns, columnOf } = gridColumns(events, byId, book, folders);
    expect(columns.map((c) => [c.label, c.number, c.scene, c.linked])).toEqual([
      ['One', 1, false, false],
      ['Two', 2, false, false],
      ['Loose', null, true, false],
      ['In Research', null, false, true],
      ['Not in a chapter', null, false, false]
    ]);
    expect([...columnOf.values()]).toEqual(['c1', '__in-research__', '__not-in-book__']);
  });
});

describe('search', () => {
  it('scores title starts, word starts, contains, then notes', () => {
    const events = [
      ev(4, { id: 'notes', title: 'Quiet', description: 'the river' }),
      ev(3, { id: 'contains', title: 'Shriver' }),
      ev(2, { id: 'word', title: "At the river's edge" }),
      ev(9, { id: 'start', title: 'River crossing' }),
      ev(1, { id: 'none', title: 'Nothing' })
    ];
    expect(searchEvents(events, '  RIVER ').map((e) => e.id)).toEqual(['start', 'word', 'contains', 'notes']);
    expect(searchEvents(events, ' ')).toEqual([]);
  });
});
