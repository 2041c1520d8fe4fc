import { describe, expect, it } from 'vitest';
import { searchPattern } from '../../src/lib/editor/search';
import type { DocumentRow } from '../../src/lib/stores/app.svelte';
import {
  flatHits,
  HIT_CAP,
  replaceInDocument,
  searchOrder,
  searchProject,
  shortenBefore,
  summaryText
} from '../../src/lib/views/projectSearch';

const json = (...paras: string[]) =>
  JSON.stringify({ type: 'doc', content: paras.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] })) });

const folders = { draftId: 'draft', researchId: 'res', trashId: 'trash' };
function row(id: string, parent: string | null, position: number, extra: Partial<DocumentRow> = {}): DocumentRow {
  return { id, parent_id: parent, name: id, doc_type: 'chapter', position, content: json(''), ...extra };
}

function project(): DocumentRow[] {
  return [
    row('trash', null, 3, { doc_type: 'system_folder' }),
    row('draft', null, 0, { doc_type: 'system_folder' }),
    row('res', null, 2, { doc_type: 'system_folder' }),
    row('notes', null, 1, { doc_type: 'system_folder' }),
    row('c2', 'draft', 1, { content: json('the dragon slept') }),
    row('part', 'draft', 0, { doc_type: 'folder' }),
    row('c1', 'part', 0, { name: 'Dragon days', content: json('a dragon woke'), synopsis: 'dragon synopsis', notes: 'no' }),
    row('n1', 'notes', 0, { content: json('dragon note') }),
    row('r1', 'res', 0, { content: '<p>dragon <b>html</b></p>' }),
    row('t1', 'trash', 0, { content: json('old dragon') }),
    row('loose', null, 9, { content: null })
  ];
}

describe('search order and places', () => {
  it('reads the Draft, Research and Trash trees depth first, then the rest, without folders', () => {
    expect(searchOrder(project(), folders).map((d) => d.id)).toEqual(['c1', 'c2', 'r1', 't1', 'n1', 'loose']);
  });

  it('groups hits by section, lists the Notes folder under the manuscript, and puts a title hit first', async () => {
    const fetched: string[] = [];
    const result = (await searchProject(project(), folders, searchPattern('dragon')!, async (id) => {
      fetched.push(id);
      return json('dragon loose');
    }))!;
    expect(fetched).toEqual(['loose']);
    expect(result.sections.map((s) => [s.label, s.groups.map((g) => g.docId), s.count])).toEqual([
      ['Manuscript', ['c1', 'c2', 'n1', 'loose'], 6],
      ['Research', ['r1'], 1],
      ['Trash', ['t1'], 1]
    ]);
    expect(result.sections[0].groups[0].matches.map((h) => [h.field ?? 'text', h.matchIndex])).toEqual([
      ['title', 0],
      ['text', 0],
      ['synopsis', 0]
    ]);
    expect(result.sections[1].groups[0].matches[0]).toMatchObject({ before: '', matchText: 'dragon', after: ' html' });
    expect(result.total).toBe(8);
    expect(result.capped).toBe(false);
  });

  it('skips a document whose text cannot be fetched and keeps fetched texts', async () => {
    const docs = project();
    const result = (await searchProject(docs, folders, searchPattern('dragon')!, async () => null))!;
    expect(flatHits(result.sections).some((h) => h.docId === 'loose')).toBe(false);
    const ok = project();
    const kept = (await searchProject(ok, folders, searchPattern('dragon')!, async () => json('kept')))!;
    expect(kept.fetched.get('loose')).toBe(json('kept'));
    expect(ok.find((d) => d.id === 'loose')!.content).toBeNull();
  });

  it('reads many missing texts in one request and never replaces a text in memory by it', async () => {
    const docs = [row('draft', null, 0, { doc_type: 'system_folder' })];
    for (let i = 0; i < 40; i++) docs.push(row(`d${i}`, 'draft', i, { content: i === 0 ? json('fresh otter') : null }));
    const single: string[] = [];
    let all = 0;
    const result = (await searchProject(
      docs,
      folders,
      searchPattern('otter')!,
      async (id) => {
        single.push(id);
        return json('otter');
      },
      () => false,
      async () => {
        all += 1;
        return new Map(docs.map((d) => [d.id, json(d.id === 'd0' ? 'stale' : 'an otter')]));
      }
    ))!;
    expect([all, single]).toEqual([1, []]);
    expect(result.total).toBe(40);
    expect(docs[1].content).toBe(json('fresh otter'));
    expect(result.fetched.has('d0')).toBe(false);
  });

  it('stops at the hit cap', async () => {
    const docs = [
      row('draft', null, 0, { doc_type: 'system_folder' }),
      row('a', 'draft', 0, { content: json(Array(700).fill('word').join(' ')) }),
      row('b', 'draft', 1, { content: json(Array(500).fill('word').join(' ')) }),
      row('c', 'draft', 2, { content: json('word') })
    ];
    const result = (await searchProject(docs, folders, searchPattern('word')!, async () => ''))!;
    expect(result.total).toBe(HIT_CAP);
    expect(result.capped).toBe(true);
    expect(result.sections[0].groups.map((g) => g.matches.length)).toEqual([700, 300]);
    const files = result.sections[0].groups.length;
    expect(summaryText({ running: false, searched: true, total: result.total, capped: true, files, currentPosition: null })).toBe(
      '1000+ results in 2 files'
    );
    expect(summaryText({ running: false, searched: true, total: result.total, capped: true, files, currentPosition: 0 })).toBe(
      '1 of 1000+'
    );
  });
});

describe('texts of the panel', () => {
  it.each([
    [{ running: true, searched: true, total: 0, capped: false, files: 0, currentPosition: null }, 'Searching…'],
    [{ running: false, searched: true, total: 0, capped: false, files: 0, currentPosition: null }, 'No results'],
    [{ running: false, searched: true, total: 1, capped: false, files: 1, currentPosition: null }, '1 result in 1 file'],
    [{ running: false, searched: true, total: 5, capped: false, files: 2, currentPosition: null }, '5 results in 2 files'],
    [{ running: false, searched: true, total: 5, capped: false, files: 2, currentPosition: 2 }, '3 of 5']
  ])('summary %#', (o, expected) => {
    expect(summaryText(o)).toBe(expected);
  });

  it.each([
    ['short', false, 'short'],
    ['  spaced\n  out  text', false, 'spaced out text'],
    ['one two three four five six seven', false, '…four five six seven'],
    ['alpha beta gamma', true, '…gamma'],
    ['abcdefghijklmnopqrstuvwxyz', false, '…cdefghijklmnopqrstuvwxyz']
  ])('text before %s', (text, tagged, expected) => {
    expect(shortenBefore(text, tagged)).toBe(expected);
  });
});

describe('replacing in a document', () => {
  const doc = () =>
    row('d', 'draft', 0, { name: 'cat', content: json('cat and cat'), synopsis: "cat's", notes: 'a cat' });
  const p = searchPattern('cat')!;

  it('replaces one numbered text match with smart quotes, or one field match as typed', () => {
    expect(replaceInDocument(doc(), p, "dog's", { matchIndex: 1 })).toEqual({ content: json("cat and dog\u2019s"), count: 1 });
    expect(replaceInDocument(doc(), p, "dog's", { field: 'synopsis', matchIndex: 0 })).toEqual({ synopsis: "dog's's", count: 1 });
  });

  it('never changes the title, and leaves HTML and unparsable text alone', () => {
    expect(replaceInDocument(doc(), p, 'dog', { field: 'title', matchIndex: 0 }).count).toBe(0);
    const all = replaceInDocument(doc(), p, 'dog');
    expect(all).toEqual({ content: json('dog and dog'), synopsis: "dog's", notes: 'a dog', count: 4 });
    expect(replaceInDocument(row('h', null, 0, { content: '<p>cat</p>', notes: '' }), p, 'dog')).toEqual({ count: 0 });
    expect(replaceInDocument(row('h', null, 0, { content: '{broken cat', notes: '' }), p, 'dog')).toEqual({ count: 0 });
  });
});
