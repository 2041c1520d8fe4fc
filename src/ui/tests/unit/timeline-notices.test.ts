import { describe, expect, it } from 'vitest';
import { hoverPlace, unplacedDocs, unplacedText } from '../../src/lib/views/timeline/notices';

const doc = (id: string, doc_type: string, parent_id: string | null = null) => ({ id, name: id, doc_type, parent_id });

describe('chapters not yet on the timeline', () => {
  const docs = [doc('c1', 'chapter', 'draft'), doc('s1', 'scene', 'c1'), doc('s2', 'scene', 'c1'), doc('c2', 'chapter', 'draft'), doc('c3', 'chapter', 'draft')];
  const book = docs.map((d) => ({ doc: d }));

  it('counts a document covered when it or anything below it has an event', () => {
    expect(unplacedDocs(['s2', null, undefined, 'c3'], docs, book).map((d) => d.id)).toEqual(['s1', 'c2']);
    expect(unplacedDocs([], docs, book)).toHaveLength(5);
  });

  it('ends on a parent cycle', () => {
    const loop = [doc('a', 'chapter', 'b'), doc('b', 'chapter', 'a')];
    expect(unplacedDocs([], loop, loop.map((d) => ({ doc: d }))).map((d) => d.id)).toEqual(['a', 'b']);
  });

  it.each([
    [[doc('s', 'scene')], '1 scene isn’t on the timeline yet.'],
    [[doc('s', 'scene'), doc('t', 'scene')], '2 scenes aren’t on the timeline yet.'],
    [[doc('c', 'chapter')], '1 chapter isn’t on the timeline yet.'],
    [[doc('c', 'chapter'), doc('d', 'chapter')], '2 chapters aren’t on the timeline yet.'],
    [[doc('c', 'chapter'), doc('s', 'scene')], '2 chapters and scenes aren’t on the timeline yet.']
  ])('says %j as %s', (list, text) => {
    expect(unplacedText(list)).toBe(text);
  });
});

describe('the hover card’s place', () => {
  it.each([
    ['below right of the pointer', [100, 100, 200, 80, 1000, 800], { left: 114, top: 118 }],
    ['left of it near the right edge', [900, 100, 200, 80, 1000, 800], { left: 686, top: 118 }],
    ['above it near the bottom', [100, 760, 200, 80, 1000, 800], { left: 114, top: 668 }],
    ['8 px inside a window too small for it', [10, 10, 2000, 1000, 1000, 800], { left: 8, top: 8 }]
  ] as const)('%s', (_what, [x, y, w, h, ww, wh], place) => {
    expect(hoverPlace(x, y, w, h, ww, wh)).toEqual(place);
  });
});
