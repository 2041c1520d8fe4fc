// Which words the spelling marks cover: the rules of a word in the text
// (apostrophes, soft hyphens, text of no language, inline nodes, scripts
// never marked, one letter, numerals, abbreviations), at the right
// positions, and answers kept across scans follow the personal and ignored
// words as they change.

import { afterEach, describe, expect, it } from 'vitest';
import type { SpellChecker } from '../../src/lib/spell/engine';
import { makeEditor } from './editor-helpers';
import { findMisspellings } from '../../src/lib/editor/spellcheck';
import { ignoredWords, personalWords } from '../../src/lib/spell/words';
import { setMentionEntries } from '../../src/lib/codex/pageMatcher';

const ACCEPTED = new Set(['good', "don't", 'cooperate', 'etc.', 'word']);
const checker: SpellChecker = { engine: 'wasm', locale: 'en-us', check: (w) => ACCEPTED.has(w), suggest: () => [] };

/** The marked words of a document given as HTML, as the text they cover. */
function marked(html: string, c: SpellChecker = checker): string[] {
  const editor = makeEditor(html);
  const doc = editor.state.doc;
  const words = findMisspellings(doc, c).map((r) => doc.textBetween(r.from, r.to, '', '#'));
  editor.destroy();
  return words;
}

afterEach(() => {
  personalWords.clear();
  ignoredWords.clear();
  setMentionEntries(null);
});

describe('spelling marks', () => {
  it.each<[string, string, string[]]>([
    ['a misspelt word among good ones', '<p>good zq word</p>', ['zq']],
    ['a curly apostrophe is the straight one', '<p>don\u2019t donn\u2019t</p>', ['donn\u2019t']],
    ['a soft hyphen is left out of the word', '<p>co\u00adoperate coo\u00adperatte</p>', ['coo\u00adperatte']],
    ['text of no language is never marked', '<p><span data-lang="none">zq</span> zx</p>', ['zx']],
    ['a footnote reference ends a word, and words after it keep their place', '<p>zq<sup class="se-footnote-ref">\u2020</sup>good zx</p>', ['zq', 'zx']],
    ['Arabic and Hebrew words are never marked', '<p>\u0645\u0631\u062d\u0628\u0627 \u05e9\u05dc\u05d5\u05dd zq</p>', ['zq']],
    ['one letter, also outside the basic plane, is never marked', '<p>q \ud835\udc9c \ud835\udc9c\ud835\udc9c</p>', ['\ud835\udc9c\ud835\udc9c']],
    ['upper-case Roman numerals of two letters or more are words', '<p>XIV MCMXC IIII vi</p>', ['IIII', 'vi']],
    ['an abbreviation listed with its stop', '<p>etc. and etc</p>', ['and', 'etc']],
    ['code is never marked', '<pre class="se-code"><code>zq  = qz(1)</code></pre><p>zx</p>', ['zx']],
    ['in bold and in a second block', '<p>good <strong>zq</strong></p><p>zx word</p>', ['zq', 'zx']]
  ])('%s', (_what, html, words) => {
    expect(marked(html)).toEqual(words);
  });

  it('marks the exact range of each word, also after inline nodes', () => {
    const editor = makeEditor('<p>ab<sup class="se-footnote-ref">\u2020</sup>cd</p><p>ef</p>');
    // p opens at 0: a=1 b=2, the reference at 3, c=4 d=5; the second p opens at 7: e=8 f=9
    expect(findMisspellings(editor.state.doc, checker)).toEqual([
      { from: 1, to: 3 },
      { from: 4, to: 6 },
      { from: 8, to: 10 }
    ]);
    expect(findMisspellings(editor.state.doc, checker, 4, 5)).toEqual([{ from: 4, to: 6 }]);
    editor.destroy();
  });

  it('follows the personal and ignored words as they change between scans', () => {
    const html = '<p>kaleth vorn Kaleth</p>';
    expect(marked(html)).toEqual(['kaleth', 'vorn', 'Kaleth']);
    personalWords.add('kaleth');
    expect(marked(html)).toEqual(['vorn']);
    ignoredWords.add('vorn');
    expect(marked(html)).toEqual([]);
    personalWords.fill(['Kaleth']);
    expect(marked(html)).toEqual(['kaleth']);
    personalWords.clear();
    ignoredWords.clear();
    expect(marked(html)).toEqual(['kaleth', 'vorn', 'Kaleth']);
  });

  it('accepts the words of the codex names and aliases the page marks, while it marks them', () => {
    const html = '<p>Kaleth vorn Tam\u2019sin KALETH kaleth Moravek</p>';
    expect(marked(html)).toEqual(['Kaleth', 'vorn', 'Tam\u2019sin', 'KALETH', 'kaleth', 'Moravek']);
    setMentionEntries([
      { id: 'k', name: 'Kaleth Moravek' },
      { id: 't', name: 'Captain', aliases: JSON.stringify(["Tam'sin"]) }
    ]);
    // a name's words as written, or in capitals; a lower-case form is another word
    expect(marked(html)).toEqual(['vorn', 'kaleth']);
    setMentionEntries(null);
    expect(marked(html)).toEqual(['Kaleth', 'vorn', 'Tam\u2019sin', 'KALETH', 'kaleth', 'Moravek']);
  });

  it('another checker gives its own answers', () => {
    const html = '<p>good zq</p>';
    expect(marked(html)).toEqual(['zq']);
    const other: SpellChecker = { ...checker, check: (w) => w === 'zq' };
    expect(marked(html, other)).toEqual(['good']);
    expect(marked(html)).toEqual(['zq']);
  });
});
