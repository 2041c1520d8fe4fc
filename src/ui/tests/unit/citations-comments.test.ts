// The reference library's rules (ids, labels, search, import notice, saves
// that keep another window's sources) and the All Comments grouping.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import {
  citationLabel,
  citationSources,
  fieldsFor,
  filterSources,
  importCitationFile,
  importNotice,
  newSource,
  removeCitationSource,
  sourceKey,
  sourceListLabel,
  sourceProblem,
  upsertCitationSource,
  type CitationSource
} from '../../src/lib/views/sources/citations.svelte';
import { deleteQuestion } from '../../src/lib/views/sources/sourcesList';
import { groupComments, UNKNOWN_DOCUMENT, type DocumentComment } from '../../src/lib/views/comments/commentsList';
import { FakeTransport } from './fake-transport';

const src = (over: Partial<CitationSource>): CitationSource => ({ ...newSource(), ...over });

describe('source ids and labels', () => {
  it('key a source by surname and year, unique among the others', () => {
    const first = src({ authors: ['Van Ost, Imre'], year: 'c. 1969' });
    expect(sourceKey(first, [])).toBe('vanost1969');
    const taken = [src({ id: 'vanost1969' })];
    expect(sourceKey(src({ authors: ['van Ost, I.'], year: '1969' }), taken)).toBe('vanost1969-2');
    expect(sourceKey(src({ title: 'Ἀρχή Notes' }), [])).toBe('sourcend');
    expect(sourceKey(src({ title: 'Tides 2021', year: '2021' }), [])).toBe('tides2021');
    expect(sourceKey(src({}), [])).toBe('sourcend');
    const full = Array.from({ length: 9999 }, (_, i) => src({ id: i === 0 ? 'xnd' : `xnd-${i + 1}` }));
    expect(sourceKey(src({ authors: ['X'] }), full, () => 42)).toBe('xnd-42');
  });

  it.each([
    [{ authors: ['Woolf, Virginia'], title: 'Waves', year: '1931' }, 'Woolf — Waves (1931)', 'Woolf 1931'],
    [{ editors: ['Hughes, Ann'], title: 'Collected', year: '2001' }, 'Hughes — Collected (2001)', 'Hughes 2001'],
    [{ title: 'Anonymous Tract', year: '1650' }, 'Anonymous Tract (1650)', '1650'],
    [{ title: 'Undated' }, 'Undated', 'Undated'],
    [{}, '(untitled)', '(untitled)']
  ])('label %j', (over, list, cite) => {
    expect(sourceListLabel(src(over))).toBe(list);
    expect(citationLabel(src(over))).toBe(cite);
  });

  it('append a locator to the citation label, and refuse a blank source', () => {
    expect(citationLabel(src({ authors: ['Woolf, V.'], year: '1931' }), ' 42 ')).toBe('Woolf 1931, 42');
    expect(sourceProblem(src({}))).toBe('Give the source at least a title or an author.');
    expect(sourceProblem(src({ authors: ['A'] }))).toBeNull();
  });

  it('search titles, years, containers, publishers and names', () => {
    const all = [src({ id: 'a', title: 'Tides', authors: ['Moreau, C.'] }), src({ id: 'b', publisher: 'Harbour Press', year: '1999' })];
    expect(filterSources(all, '  ').map((s) => s.id)).toEqual(['a', 'b']);
    expect(filterSources(all, 'MOREAU').map((s) => s.id)).toEqual(['a']);
    expect(filterSources(all, 'press 1999').map((s) => s.id)).toEqual([]);
    expect(filterSources(all, 'harbour').map((s) => s.id)).toEqual(['b']);
  });

  it('show each type its own fields first and the rest on request', () => {
    expect(fieldsFor('chapter').first).toContain('editors');
    expect(fieldsFor('chapter').more).not.toContain('editors');
    expect(fieldsFor('unknown')).toEqual(fieldsFor('book'));
  });

  it('word the import notice and the delete question', () => {
    expect(importNotice(3, 0)).toBe('Added 3 sources.');
    expect(importNotice(1, 1)).toBe('Added 1 source, updated 1.');
    expect(importNotice(0, 2)).toBe('Updated 2.');
    expect(importNotice(0, 0)).toBe('Your library is already up to date.');
    expect(deleteQuestion('Woolf — Waves (1931)', 1)).toBe(
      '"Woolf — Waves (1931)" is cited 1 time. Those citations will render as nothing until you point them at another source.\n\nDelete it anyway?'
    );
    expect(deleteQuestion('X', 0)).toBe('Delete "X"?');
  });
});

describe('the library store', () => {
  let fake: FakeTransport;
  let stored: CitationSource[];

  beforeEach(() => {
    stored = [src({ id: 'a', title: 'A' })];
    fake = new FakeTransport('main');
    fake.on('get_citation_sources', () => JSON.parse(JSON.stringify(stored)));
    fake.on('save_citation_sources', (args) => {
      stored = args!.sources;
      return null;
    });
    setTransport(fake);
    citationSources.sources = [src({ id: 'a', title: 'A' })];
    citationSources.loaded = true;
  });
  afterEach(() => setTransport(null));

  it('keeps a source another window saved meanwhile when adding, editing or removing', async () => {
    stored = [...stored, src({ id: 'other', title: 'From the other window' })];
    await upsertCitationSource(src({ id: 'mine', title: 'Mine' }));
    expect(stored.map((s) => s.id)).toEqual(['a', 'other', 'mine']);
    await upsertCitationSource(src({ id: 'a', title: 'A, revised' }));
    expect(stored.map((s) => s.title)).toEqual(['A, revised', 'From the other window', 'Mine']);
    await removeCitationSource('mine');
    expect(stored.map((s) => s.id)).toEqual(['a', 'other']);
    expect(citationSources.sources.map((s) => s.id)).toEqual(['a', 'other']);
    expect(citationSources.saving).toBe(false);
  });

  it('counts what an import added and updated, and leaves the library alone on failure', async () => {
    fake.on('import_citation_file', () => [src({ id: 'a', title: 'A2' }), src({ id: 'n1' }), src({ id: 'n2' })]);
    expect(await importCitationFile('/x.bib')).toEqual({ added: 2, updated: 1 });
    expect(stored.map((s) => s.id)).toEqual(['a', 'n1', 'n2']);
    fake.fail('import_citation_file', 'No sources found in that file.');
    await expect(importCitationFile('/y.txt')).rejects.toBe('No sources found in that file.');
    expect(citationSources.sources.map((s) => s.id)).toEqual(['a', 'n1', 'n2']);
  });
});

describe('the All Comments list', () => {
  const c = (id: string, doc: string, content: string): DocumentComment => ({
    id,
    document_id: doc,
    anchor_id: 'global',
    content,
    created_at: '2026-12-01 10:00:00',
    is_resolved: false
  });
  const list = [c('1', 'd2', 'Tighten this'), c('2', 'd1', 'Check the date'), c('3', 'd2', 'Lovely'), c('4', 'gone', 'Old')];
  const names = new Map([
    ['d1', 'Chapter One'],
    ['d2', 'Harbour Scene']
  ]);

  it('groups by document in first-seen order, keeping the loaded order within', () => {
    const g = groupComments(list, names, '');
    expect(g.map((x) => [x.name, x.comments.map((k) => k.id)])).toEqual([
      ['Harbour Scene', ['1', '3']],
      ['Chapter One', ['2']],
      [UNKNOWN_DOCUMENT, ['4']]
    ]);
  });

  it('keeps every comment of a document whose name matches, and single comments whose text matches', () => {
    expect(groupComments(list, names, ' harb ').flatMap((x) => x.comments.map((k) => k.id))).toEqual(['1', '3']);
    expect(groupComments(list, names, 'DATE').flatMap((x) => x.comments.map((k) => k.id))).toEqual(['2']);
    expect(groupComments(list, names, 'zzz')).toEqual([]);
  });
});
