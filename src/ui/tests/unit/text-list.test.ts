import { describe, expect, it } from 'vitest';
import { docToText, textToDoc } from '../../src/lib/components/textList';

const shape = (text: string) =>
  (textToDoc(text).content ?? []).map((b) => (b.type === 'orderedList' ? `ol@${b.attrs?.start}:${b.content!.length}` : b.type === 'bulletList' ? `ul:${b.content!.length}` : 'p'));

describe('the text field editor\'s list syntax', () => {
  it.each([
    ['1. a\n2. b\n3. c', ['ol@1:3']],
    ['1. a\n2. b\n5. c', ['ol@1:2', 'ol@5:1']],
    ['- a\n- b\n1. c', ['ul:2', 'ol@1:1']],
    ['- a\n      - too deep', ['ul:1', 'p']],
    ['- a\n\n- b', ['ul:1', 'p', 'ul:1']],
    ['plain\n   - odd indent', ['p', 'p']],
    ['', ['p']]
  ])('%j gives %j', (text, expected) => {
    expect(shape(text)).toEqual(expected);
  });

  it('nests a deeper item inside the last item of the list one level up', () => {
    const doc = textToDoc('- a\n  1. b\n  2. c\n- d');
    const outer = doc.content![0];
    expect(outer.content!.length).toBe(2);
    const inner = outer.content![0].content![1];
    expect(inner).toMatchObject({ type: 'orderedList', attrs: { start: 1 } });
    expect(inner.content!.length).toBe(2);
  });

  it('forgets open lists after a paragraph, so an indented item there is text', () => {
    expect(shape('- a\nbreak\n  - b')).toEqual(['ul:1', 'p', 'p']);
  });

  it.each([
    '1. a\n2. b\n3. c',
    '1. a\n2. b\n5. c',
    '- one\n  - two\n    3. three\n    4. four\n- five',
    '- a\n      - too deep',
    'Line one\n\nLine three',
    '7. starts late\n8. goes on',
    ''
  ])('%j comes back as the same text', (text) => {
    expect(docToText(textToDoc(text))).toBe(text);
  });

  it('writes a hard break as a line break and counts numbered items from the list start', () => {
    const doc = {
      type: 'doc',
      content: [
        { type: 'paragraph', content: [{ type: 'text', text: 'a' }, { type: 'hardBreak' }, { type: 'text', text: 'b' }] },
        { type: 'orderedList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x' }] }] }, { type: 'listItem', content: [{ type: 'paragraph' }] }] }
      ]
    };
    expect(docToText(doc)).toBe('a\nb\n1. x\n2. ');
  });
});
