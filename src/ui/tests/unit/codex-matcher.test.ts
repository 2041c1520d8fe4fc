// Codex names in text and the ranking of entries.

import { describe, expect, it } from 'vitest';
import { buildCodexNameMatcher, rankCodexEntries, type CodexEntryLike } from '../../src/lib/codex/matcher';

const entry = (id: string, name: string, fields: Record<string, string> = {}, aliases: string[] = [], updated = '2024-01-01 00:00:00'): CodexEntryLike => ({
  id,
  name,
  aliases: JSON.stringify(aliases),
  fields: JSON.stringify(fields),
  updated_at: updated
});

const marked = (entries: CodexEntryLike[], text: string) =>
  (buildCodexNameMatcher(entries).scan(text) ?? []).map((m) => `${m.entryId}:${text.slice(m.from, m.to)}`);

describe('codex name matcher', () => {
  it.each([
    ['the longer name wins once', [entry('a', 'Ann'), entry('b', 'Ann Marie')], 'Ann Marie left', ['b:Ann Marie']],
    ['whole words in any case', [entry('r', 'Rose')], 'rose ROSE Roses primrose', ['r:rose', 'r:ROSE']],
    ['match_case keeps the case', [entry('r', 'Rose', { match_case: 'true' })], 'rose ROSE Rose', ['r:Rose']],
    ['not-name phrases block', [entry('r', 'Rose', { not_names: 'rose garden' })], 'the rose garden; Rose walked', ['r:Rose']],
    ['one-character names never match', [entry('x', 'X'), entry('q', 'Q', {}, ['Qu'])], 'X and Qu', ['q:Qu']],
    ['aliases and unreadable text', [{ id: 'k', name: 'Kaleth', aliases: 'not json', fields: '{' }, entry('m', 'Maris', {}, ['the Tide'])], 'Kaleth met the Tide.', ['k:Kaleth', 'm:the Tide']]
  ])('%s', (_label, entries, text, expected) => {
    expect(marked(entries as CodexEntryLike[], text)).toEqual(expected);
  });

  it('names holding any pattern character match as written, beside the other names', () => {
    const odd = ['Jean-Luc', 'Dr. Who?', 'A+B', 'C++', 'Mary (Ann)', '$Cash$', 'x^2', 'a|b', '[Bracket]', '{Brace}', 'back\\slash', 'and/or', 'Ha*'];
    const entries = [entry('plain', 'Rose'), ...odd.map((name, i) => entry(`e${i}`, name))];
    for (const [i, name] of odd.entries()) {
      expect(marked(entries, `Rose saw ${name} today.`)).toContain(`e${i}:${name}`);
      expect(marked(entries, `Rose saw ${name} today.`)).toContain('plain:Rose');
    }
    // a hyphen is itself, not a range or any character
    expect(marked(entries, 'Jean Luc and JeanxLuc')).toEqual([]);
  });

  it('an empty list is empty and finds nothing', () => {
    const m = buildCodexNameMatcher([]);
    expect(m.empty).toBe(true);
    expect(m.scan('anything')).toBeNull();
  });
});

describe('ranking codex entries', () => {
  const entries = Array.from({ length: 15 }, (_, i) => entry(`e${i}`, `Name ${String.fromCharCode(65 + i)}`, {}, [], `2024-01-${String(i + 1).padStart(2, '0')} 10:00:00`));

  it('a blank query lists the most recently edited first', () => {
    expect(rankCodexEntries(entries, '  ', 12).map((e) => e.id)).toEqual(Array.from({ length: 12 }, (_, i) => `e${14 - i}`));
  });

  it('scores name starts, aliases, word starts, contains and summaries', () => {
    const list = [
      entry('sum', 'Zed', { summary: 'a tall mar' }),
      entry('contains', 'Omaria'),
      entry('word', 'Old Mara'),
      entry('alias', 'Quill', {}, ['Marrow']),
      entry('start', 'Marabel')
    ];
    expect(rankCodexEntries(list, 'Mar').map((e) => e.id)).toEqual(['start', 'alias', 'word', 'contains', 'sum']);
  });
});

import { findAtTrigger } from '../../src/lib/codex/atLink.svelte';

describe('"@" trigger', () => {
  it.each([
    ['mail me at someone@ex', null],
    ['Then @Ka', { at: 5, query: 'Ka' }],
    ['(@', { at: 1, query: '' }],
    ['@', { at: 0, query: '' }],
    ['“@Ro', { at: 1, query: 'Ro' }],
    ['—@Ro', { at: 1, query: 'Ro' }],
    ['say @ Ro', null],
    ['@two words', null]
  ])('%j', (before, expected) => {
    expect(findAtTrigger(before)).toEqual(expected);
  });
});

describe('codex portraits', () => {
  it('shows a portrait until it fails to load once, then the initials for the rest of the page', async () => {
    const { portraitFailed, portraitUrl, resetPortraitFailures } = await import('../../src/lib/codex/portraits.svelte');
    resetPortraitFailures();
    const ada = { portrait_path: 'ada.png' };
    expect(portraitUrl({ portrait_path: null })).toBe('');
    expect(portraitUrl(ada)).not.toBe('');
    portraitFailed(ada);
    expect(portraitUrl(ada)).toBe('');
    expect(portraitUrl({ portrait_path: 'other.png' })).not.toBe('');
  });

  it('stands in with the initials of the first and last words', async () => {
    const { initials } = await import('../../src/lib/codex/portraits.svelte');
    expect(['Ann Marie Rose', 'élodie', '  ', 'von der Heide'].map(initials)).toEqual(['AR', 'É', '·', 'VH']);
  });
});
