import { describe, expect, it, vi } from 'vitest';
import {
  findMatches,
  matchSnippets,
  nextMatchIndex,
  replaceInDocumentJson,
  replaceInPlainText,
  searchPattern
} from '../../src/lib/editor/search';
import type { JsonNode } from '../../src/lib/editor/content';
import { makeEditor } from './editor-helpers';

vi.setConfig({ testTimeout: 20000 });

const para = (...content: JsonNode[]): JsonNode => ({ type: 'paragraph', content });
const text = (t: string, marks?: JsonNode['marks']): JsonNode => (marks ? { type: 'text', text: t, marks } : { type: 'text', text: t });
const doc = (...content: JsonNode[]): JsonNode => ({ type: 'doc', content });
const found = (d: JsonNode, term: string, matchCase = false, wholeWord = false) =>
  matchSnippets(d, searchPattern(term, matchCase, wholeWord)).map((s) => s.match);

describe('search pattern', () => {
  const cases: [string, string, { matchCase?: boolean; wholeWord?: boolean }, string[]][] = [
    ['dont', 'I don\u2019t know', {}, []],
    ["don't", 'I don\u2019t and don\'t', {}, ['don\u2019t', "don't"]],
    ['don\u2019t', "don't", {}, ["don't"]],
    ['"hi"', '\u201chi\u201d and "hi"', {}, ['\u201chi\u201d', '"hi"']],
    ['art', 'artist art_1 art. Art', { wholeWord: true }, ['art', 'Art']],
    ['art', 'artist art_1 art. Art', { wholeWord: true, matchCase: true }, ['art']],
    ['art', 'art2 2art', { wholeWord: true }, []],
    ['ÉTÉ', 'un été', {}, ['été']],
    ['a.c', 'abc a.c', {}, ['a.c']],
    ['(x)+', 'y(x)+', {}, ['(x)+']],
    ['a-b', 'a-b', {}, ['a-b']]
  ];
  it.each(cases)('%s in %s', (term, body, opts, expected) => {
    expect(found(doc(para(text(body))), term, opts.matchCase, opts.wholeWord)).toEqual(expected);
  });

  it('is none for an empty term', () => {
    expect(searchPattern('')).toBeNull();
  });
});

describe('text of a block', () => {
  it('finds a term across an index mark, never across two paragraphs, and reads a hard break as a line break', () => {
    const d = doc(
      para(text('the dra'), { type: 'indexMark', attrs: { term: 'x' } }, text('gon slept')),
      para(text('in the cas')),
      para(text('tle'), { type: 'hardBreak' }, text('end'))
    );
    expect(found(d, 'dragon')).toEqual(['dragon']);
    expect(found(d, 'castle')).toEqual([]);
    expect(matchSnippets(d, searchPattern('end'))).toEqual([{ before: 'tle ', match: 'end', after: '' }]);
  });

  it('gives other inline nodes one object character, left out of snippets', () => {
    const d = doc(para(text('a'), { type: 'footnoteRef', attrs: {} }, text('b word')));
    expect(found(d, 'ab')).toEqual([]);
    expect(matchSnippets(d, searchPattern('word'))).toEqual([{ before: 'ab ', match: 'word', after: '' }]);
  });

  it('keeps 40 characters of context either side', () => {
    const long = 'x'.repeat(50);
    const [s] = matchSnippets(doc(para(text(`${long}HIT${long}`))), searchPattern('hit'));
    expect(s.before).toHaveLength(40);
    expect(s.after).toHaveLength(40);
  });

  it('places matches in an editor at the document positions of their characters', () => {
    const editor = makeEditor(
      doc(
        para(text('a dra'), { type: 'indexMark', attrs: { term: 't' } }, text('gon')),
        para(text('dragon'))
      )
    );
    const ranges = findMatches(editor.state.doc, searchPattern('dragon'));
    expect(ranges.map((r) => editor.state.doc.textBetween(r.from, r.to, '', ''))).toEqual(['dragon', 'dragon']);
    // "a " is 1..3, the match starts at 3 and runs over the mark to 10
    expect(ranges[0]).toEqual({ from: 3, to: 10 });
    editor.destroy();
  });
});

describe('replacing in stored document JSON', () => {
  const bold = [{ type: 'bold' }];
  it('gives the replacement the marks of the first text node and keeps inline nodes', () => {
    const d = doc(para(text('the dra', bold), { type: 'indexMark', attrs: { term: 'x' } }, text('gon')));
    expect(replaceInDocumentJson(d, searchPattern('dragon'), 'wyrm')).toBe(1);
    expect(d.content![0].content).toEqual([text('the wyrm', bold), { type: 'indexMark', attrs: { term: 'x' } }]);
  });

  it('writes a straight apostrophe curly after a letter and quotes by the character before', () => {
    const d = doc(para(text('Xcant and cant')));
    replaceInDocumentJson(d, searchPattern('cant', true), "can't");
    expect(d.content![0].content![0].text).toBe('Xcan\u2019t and can\u2019t');
    const q = doc(para(text('say hi')));
    replaceInDocumentJson(q, searchPattern('hi'), '"hi"');
    expect(q.content![0].content![0].text).toBe('say \u201chi\u201d');
  });

  it('deletes with an empty replacement and drops emptied text nodes', () => {
    const d = doc(para(text('keep '), text('gone', bold)));
    expect(replaceInDocumentJson(d, searchPattern('gone'), '')).toBe(1);
    expect(d.content![0].content).toEqual([text('keep ')]);
  });

  it('changes only the numbered match when a number is given, counting across blocks', () => {
    const d = doc(para(text('cat cat')), para(text('cat')));
    expect(replaceInDocumentJson(d, searchPattern('cat'), 'dog', 1)).toBe(1);
    expect(d.content!.map((b) => b.content![0].text)).toEqual(['cat dog', 'cat']);
    expect(replaceInDocumentJson(d, searchPattern('cat'), 'dog', 1)).toBe(1);
    expect(d.content!.map((b) => b.content![0].text)).toEqual(['cat dog', 'dog']);
    expect(replaceInDocumentJson(d, searchPattern('cat'), 'dog', 5)).toBe(0);
  });

  it('replaces every match of a block from the last to the first', () => {
    const d = doc(para(text('a '), text('b', bold), text(' a b a')));
    expect(replaceInDocumentJson(d, searchPattern('a'), 'xyz')).toBe(3);
    expect(d.content![0].content!.map((c) => c.text).join('')).toBe('xyz b xyz b xyz');
  });

  it('replaces in plain texts as typed', () => {
    expect(replaceInPlainText("it's it's", searchPattern("it's"), 'X', 1)).toEqual({ text: "it's X", count: 1 });
    expect(replaceInPlainText('aa', searchPattern('a'), "b'")).toEqual({ text: "b'b'", count: 2 });
  });
});

describe('next match', () => {
  const m = [
    { from: 5, to: 8 },
    { from: 20, to: 23 },
    { from: 40, to: 43 }
  ];
  const cases: [number, number, number | null, number][] = [
    [0, 1, null, 1],
    [2, 1, null, 0],
    [0, -1, null, 2],
    [0, 1, 21, 2],
    [0, 1, 20, 1],
    [0, 1, 50, 0],
    [2, -1, 22, 0],
    [2, -1, 2, 2]
  ];
  it.each(cases)('from %i by %i at %s is %i', (current, step, position, expected) => {
    expect(nextMatchIndex(m, current, step, position)).toBe(expected);
  });
  it('is 0 without matches', () => {
    expect(nextMatchIndex([], 3, 1, 10)).toBe(0);
  });
});
