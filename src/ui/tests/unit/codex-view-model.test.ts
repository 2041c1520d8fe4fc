// The codex view's rules over plain records: values and colours, search
// snippets, the mention strip, moves, drops, the working copy, file names,
// sheets and the import dialog's texts.

import { describe, expect, it } from 'vitest';
import {
  entryRole,
  excerpt,
  midpointMove,
  planEntryDrop,
  safeFileName,
  searchSnippet,
  sheetEntry,
  sidebarWidth,
  stripCellCount,
  stripCells,
  tileColor,
  uncategorized,
  workingCopyChanged,
  workingCopyOf,
  mergedFields,
  mediaList,
  importToast,
  importFilter,
  type CodexEntry,
  type CodexSection
} from '../../src/lib/views/codex/model';
import { templateGroups } from '../../src/lib/views/codex/templates';

function entry(id: string, over: Partial<CodexEntry> = {}): CodexEntry {
  return {
    id,
    entry_type: 'character',
    name: id,
    aliases: '[]',
    portrait_path: null,
    fields: '{}',
    position: 0,
    ...over
  };
}

const SECTIONS: CodexSection[] = [
  { id: 'character', name: 'Characters', position: 0 },
  { id: 'location', name: 'Locations', position: 1 },
  { id: 'item', name: 'Items', position: 2 },
  { id: 'factions', name: 'Factions', position: 3 },
  { id: 'gods', name: 'Gods', position: 4 }
];

describe('category values and colours', () => {
  const options = {
    character_role: [{ id: 'o1', category: 'character_role', name: 'Mentor', color: '#c9566b' }],
    location_type: [],
    item_type: [],
    'custom_category:factions': [{ id: 'o2', category: 'custom_category:factions', name: 'Guild', color: '#5a7a94' }]
  };
  it.each([
    ['built-in role', 'character', { role: 'Protagonist' }, { text: 'Protagonist', color: '#5a8c6e' }],
    ['user role', 'character', { role: 'Mentor' }, { text: 'Mentor', color: '#c9566b' }],
    ['unknown role has no colour', 'character', { role: 'Sidekick' }, { text: 'Sidekick', color: '' }],
    ['location type', 'location', { loc_type: 'Room' }, { text: 'Room', color: '#b06840' }],
    ['item type', 'item', { item_type: 'Relic' }, { text: 'Relic', color: '#d4a853' }],
    ['custom category value', 'factions', { category: 'Guild' }, { text: 'Guild', color: '#5a7a94' }],
    ['the role key means nothing for a custom category', 'factions', { role: 'Protagonist' }, null],
    ['empty value', 'character', { role: '' }, null]
  ])('%s', (_name, type, fields, want) => {
    expect(entryRole(entry('a', { entry_type: type, fields: JSON.stringify(fields) }), options)).toEqual(want);
  });

  it('tile colours: fixed for the built-ins and "custom", by sorted index modulo 7 otherwise', () => {
    expect(tileColor('character', SECTIONS)).toBe('#d9825b');
    expect(tileColor('custom', SECTIONS)).toBe('#7f9bd6');
    expect(tileColor('gods', SECTIONS)).toBe('#b98ad8');
    expect(tileColor('gone', SECTIONS)).toBe('#d9825b');
  });
});

describe('search snippets', () => {
  const labels = { f1: 'Leader' };
  it.each([
    ['a match in the name has no snippet', entry('x', { name: 'Rose Tyler' }), 'rose', null],
    [
      'an alias',
      entry('x', { name: 'Ann', aliases: '["The Doctor"]' }),
      'doctor',
      { place: 'Also called', before: 'The ', match: 'Doctor', after: '' }
    ],
    [
      'a word only among the not-names',
      entry('x', { name: 'May', fields: JSON.stringify({ match_case: 'true', not_names: 'may be\nmay have' }) }),
      'have',
      { place: 'Not this entry', before: 'may be may ', match: 'have', after: '' }
    ],
    [
      'a labelled field, cut with ellipses and white space collapsed',
      entry('x', { name: 'Ann', fields: JSON.stringify({ f1: `${'a'.repeat(40)}   the  Guild ${'b'.repeat(50)}` }) }),
      'guild',
      { place: 'Leader', before: `…${'a'.repeat(20)} the `, match: 'Guild', after: ` ${'b'.repeat(39)}…` }
    ],
    ['a key without a label is skipped', entry('x', { name: 'Ann', fields: JSON.stringify({ zz: 'guild' }) }), 'guild', null]
  ])('%s', (_name, e, q, want) => {
    expect(searchSnippet(e, q, labels)).toEqual(want);
  });
});

describe('the mention strip', () => {
  it('200 Draft documents in 300 px of room make 60 cells of three or four documents', () => {
    const n = stripCellCount(300 + 80 + 12, 80);
    expect(n).toBe(60);
    const docs = Array.from({ length: 200 }, (_, i) => ({ id: `d${i}`, name: `Ch ${i}`, count: i === 7 ? 2 : 0 }));
    const cells = stripCells(docs, n);
    expect(cells).toHaveLength(60);
    expect(cells[0]).toEqual({ label: 'Ch 0 – Ch 2', count: 0, firstWithCount: null });
    expect(cells[2]).toEqual({ label: 'Ch 6 – Ch 9', count: 2, firstWithCount: 'd7' });
  });

  it('few documents are a cell each; no room still gives one cell', () => {
    expect(stripCells([{ id: 'a', name: 'A', count: 1 }], 10)).toEqual([{ label: 'A', count: 1, firstWithCount: 'a' }]);
    expect(stripCellCount(50, 100)).toBe(1);
  });
});

describe('moves', () => {
  const three = [
    { id: 'a', position: 0 },
    { id: 'b', position: 1 },
    { id: 'c', position: 2 }
  ];
  it.each([
    ['second up becomes the first: first − 1', 'b', -1, -1],
    ['third up goes halfway between the first and second', 'c', -1, 0.5],
    ['first down goes halfway between second and third', 'a', 1, 1.5],
    ['first cannot go up', 'a', -1, null]
  ])('%s', (_n, id, dir, want) => {
    expect(midpointMove(three, id as string, dir as -1 | 1)).toBe(want);
  });

  const list = [
    entry('a', { position: 0 }),
    entry('b', { position: 1 }),
    entry('c', { position: 2 }),
    entry('s', { entry_type: 'deleted-category', position: 0 })
  ];
  it.each([
    ['before its own successor: nothing', 'a', { category: 'character', entryId: 'b', after: false }, null],
    ['after its own predecessor: nothing', 'b', { category: 'character', entryId: 'a', after: true }, null],
    ['end of its own category when last: nothing', 'c', { category: 'character', entryId: null, after: true }, null],
    ['after the last', 'a', { category: 'character', entryId: 'c', after: true }, { ids: ['b', 'c', 'a'], index: 2 }],
    ['a stray onto a category', 's', { category: 'character', entryId: null, after: true }, { ids: ['a', 'b', 'c', 's'], index: 3 }],
    ['a stray before the first', 's', { category: 'character', entryId: 'a', after: false }, { ids: ['s', 'a', 'b', 'c'], index: 0 }]
  ])('%s', (_n, id, target, want) => {
    const plan = planEntryDrop(list, list.find((e) => e.id === id)!, target);
    expect(plan && { ids: plan.order.map((e) => e.id), index: plan.index }).toEqual(want);
  });

  it('entries of a deleted category are uncategorized, by name', () => {
    expect(uncategorized([entry('z', { entry_type: 'gone', name: 'Zed' }), entry('y', { entry_type: 'gone2', name: 'Amy' }), entry('a')], SECTIONS).map((e) => e.name)).toEqual([
      'Amy',
      'Zed'
    ]);
  });
});

describe('the working copy', () => {
  it('fields that are not JSON open empty, and the save writes an object', () => {
    const e = entry('a', { fields: 'not json{' });
    const copy = workingCopyOf(e, ['f1']);
    expect(copy.values).toEqual({ notes: '', summary: '', category: '', f1: '' });
    expect(workingCopyChanged(e, copy)).toBe(false);
    copy.values.f1 = 'tall';
    expect(workingCopyChanged(e, copy)).toBe(true);
    expect(mergedFields(e, copy, [])).toEqual({ notes: '', summary: '', category: '', f1: 'tall' });
  });

  it('deleted fields leave the saved object; aliases compare as lists', () => {
    const e = entry('a', { aliases: '["Al"]', fields: JSON.stringify({ f1: 'x', f2: 'y' }) });
    const copy = workingCopyOf(e, []);
    expect(workingCopyChanged(e, copy)).toBe(false);
    expect(mergedFields(e, copy, ['f1'])).toEqual({ notes: '', summary: '', category: '', f2: 'y' });
    copy.aliases = ['Al', 'Bo'];
    expect(workingCopyChanged(e, copy)).toBe(true);
  });

  it.each([
    ['["a.png",3,""]', ['a.png']],
    ['"one.png"', ['one.png']],
    ['plain.png', ['plain.png']],
    [undefined, []],
    ['{}', []]
  ])('media %s', (value, want) => {
    expect(mediaList(value)).toEqual(want);
  });

  it('sidebar width: stored, else 22 % clamped to 240..340, always within 200..half the window', () => {
    expect(sidebarWidth(0, 1000)).toBe(240);
    expect(sidebarWidth(null, 2000)).toBe(340);
    expect(sidebarWidth(900, 1200)).toBe(600);
    expect(sidebarWidth(100, 1200)).toBe(200);
  });

  it('descriptions are cut at a word end', () => {
    expect(excerpt('one  two\nthree', 140)).toBe('one two three');
    expect(excerpt('alpha beta gamma', 12)).toBe('alpha beta…');
  });
});

describe('exports', () => {
  it.each([
    ['Tom/Jerry: Who?', 'TomJerry Who'],
    ['  a\\b*c"d<e>f|g  ', 'abcdefg'],
    ['???', 'Codex Entry'],
    ['x\t\n y', 'x y']
  ])('safe file name of %j', (name, want) => {
    expect(safeFileName(name)).toBe(want);
  });

  it('a name cut at 80 characters never splits an emoji', () => {
    const name = `${'a'.repeat(79)}😀tail`;
    const safe = safeFileName(name);
    expect([...safe]).toHaveLength(80);
    expect(safe.endsWith('😀')).toBe(true);
    expect(() => encodeURIComponent(safe)).not.toThrow();
  });

  it('a sheet carries identity, non-empty grouped values and the pictures', () => {
    const e = entry('a', {
      name: 'Ann',
      aliases: '["Annie"]',
      portrait_path: 'p.png',
      fields: JSON.stringify({ role: 'Minor', age: '30', category: 'Minor', notes: 'Tall.', summary: 'A cook', f1: 'Red', f2: '', media: '["m.png"]' })
    });
    const groups = [
      {
        section: { id: 's1', entry_id: 'a', title: 'Looks', position: 0 },
        fields: [
          { id: 'f1', section_id: 's1', label: 'Hair', field_type: 'text', options: '[]', position: 0 },
          { id: 'f2', section_id: 's1', label: 'Eyes', field_type: 'textarea', options: '[]', position: 1 }
        ]
      },
      { section: { id: 's2', entry_id: 'a', title: 'Empty', position: 1 }, fields: [] }
    ];
    const sheet = sheetEntry(e, SECTIONS, { character_role: [] }, groups, [{ name: 'One', count: 2 }]);
    expect(sheet).toEqual({
      name: 'Ann',
      section: 'Characters',
      role: 'Minor',
      role_color: '#8a7a63',
      summary: 'A cook',
      description: 'Tall.',
      aliases: ['Annie'],
      portrait: 'p.png',
      identity: [{ label: 'Age', value: '30', long: false }],
      groups: [{ title: 'Looks', fields: [{ label: 'Hair', value: 'Red', long: false }] }],
      gallery: ['m.png'],
      appears_in: [{ name: 'One', count: 2 }]
    });
  });
});

describe('templates and import', () => {
  it('a template without sections gives one untitled group of all its fields by position', () => {
    const fields = [
      { id: 'b', template_id: 't', section_id: null, label: 'B', field_type: 'text', options: '[]', position: 1 },
      { id: 'a', template_id: 't', section_id: null, label: 'A', field_type: 'text', options: '[]', position: 0 },
      { id: 'x', template_id: 'other', section_id: null, label: 'X', field_type: 'text', options: '[]', position: 0 }
    ];
    const groups = templateGroups('t', [], fields);
    expect(groups).toHaveLength(1);
    expect(groups[0].section).toBeNull();
    expect(groups[0].fields.map((f) => f.id)).toEqual(['a', 'b']);
  });

  it('sections without fields are skipped', () => {
    const sections = [
      { id: 's1', template_id: 't', title: 'One', position: 1 },
      { id: 's0', template_id: 't', title: 'Zero', position: 0 }
    ];
    const fields = [{ id: 'a', template_id: 't', section_id: 's1', label: 'A', field_type: 'text', options: '[]', position: 0 }];
    expect(templateGroups('t', sections, fields).map((g) => g.section?.id)).toEqual(['s1']);
  });

  it.each([
    [2, 0, 'Book One', 'Added 2 entries from Book One.'],
    [1, 0, 'B', 'Added 1 entry from B.'],
    [1, 3, 'B', 'Added 1 entry, updated 3 from B.'],
    [0, 2, 'B', 'Updated 2 from B.']
  ])('toast for %i added and %i updated', (added, updated, book, want) => {
    expect(importToast(added, updated, book)).toBe(want);
  });

  it('the filter matches the name and detail', () => {
    const list = [
      { id: '1', name: 'Ann', section: 'Characters', detail: 'Cook', already_here: false },
      { id: '2', name: 'Bo', section: 'Characters', detail: '', already_here: true }
    ];
    expect(importFilter(list, ' COOK ').map((e) => e.id)).toEqual(['1']);
    expect(importFilter(list, '')).toHaveLength(2);
  });
});
