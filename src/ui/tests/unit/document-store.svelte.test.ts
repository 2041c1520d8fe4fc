import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import {
  addDocuments,
  appState,
  docText,
  documentsWithTexts,
  findDoc,
  findDocWithText,
  patchDoc,
  patchDocs,
  resetAppState,
  updateDocContent,
  type DocumentRow
} from '../../src/lib/stores/app.svelte';

const ROWS: DocumentRow[] = [
  { id: 'a', name: 'Alpha', doc_type: 'scene', content: 'A0' },
  { id: 'b', name: 'Beta', doc_type: 'scene', content: 'B0' },
  { id: 'c', name: 'Gamma', doc_type: 'chapter', content: null }
];

// Effects as views hold them: each counts its runs and keeps what it last read.
type Reader = { runs: number; seen: unknown };
const READS = {
  names: () => appState.documents.map((d) => d.name).join(' '),
  rowName: () => findDoc('a')?.name,
  textOfA: () => docText('a'),
  textOfB: () => docText('b'),
  allTexts: () => documentsWithTexts().map((d) => d.content ?? '-').join(' '),
  rowWithText: () => findDocWithText('a')?.content
};
type ReaderName = keyof typeof READS;

let readers: Record<ReaderName, Reader>;
let stop: () => void;

function woken(): ReaderName[] {
  return (Object.keys(readers) as ReaderName[]).filter((k) => readers[k].runs > 1);
}

beforeEach(() => {
  resetAppState();
  appState.documents = ROWS.map((r) => ({ ...r }));
  readers = {} as Record<ReaderName, Reader>;
  stop = $effect.root(() => {
    for (const [name, read] of Object.entries(READS) as [ReaderName, () => unknown][]) {
      const r: Reader = (readers[name] = { runs: 0, seen: undefined });
      $effect(() => {
        r.runs++;
        r.seen = read();
      });
    }
  });
  flushSync();
});

afterEach(() => {
  stop();
  resetAppState();
});

describe('the document list as views follow it', () => {
  const ALL: ReaderName[] = ['names', 'rowName', 'textOfA', 'textOfB', 'allTexts', 'rowWithText'];
  const cases: [string, () => void, ReaderName[]][] = [
    ['typing in a', () => updateDocContent('a', 'A1'), ['textOfA', 'allTexts', 'rowWithText']],
    ['typing in b', () => updateDocContent('b', 'B1'), ['textOfB', 'allTexts']],
    ['a text read in for the first time', () => patchDoc('c', { content: 'C1' }), ['allTexts']],
    ['texts of a and b in one change', () => patchDocs(['a', 'b'], (d) => ({ content: `${d.id}!` })), ['textOfA', 'textOfB', 'allTexts', 'rowWithText']],
    ['a renamed', () => patchDoc('a', { name: 'Alef' }), ALL],
    ['a text and a name in one change', () => patchDoc('b', { content: 'B2', name: 'Bet' }), ALL],
    ['a new list', () => (appState.documents = appState.documents.map((d) => ({ ...d }))), ALL],
    ['a row added', () => addDocuments([{ id: 'd', name: 'Delta', doc_type: 'scene' }]), ALL],
    ['the same text again', () => updateDocContent('a', 'A0'), []]
  ];

  it.each(cases)('%s wakes only the readers that follow it', (_what, change, wakes) => {
    change();
    flushSync();
    expect(woken().sort()).toEqual([...wakes].sort());
    // Whatever ran has read the store as it is now.
    expect(readers.names.seen).toBe(READS.names());
    expect(readers.allTexts.seen).toBe(READS.allTexts());
    expect(readers.textOfA.seen).toBe(findDoc('a')?.content);
  });

  it('a text change is read at once through every way to the rows, and earlier rows stay as they were', () => {
    const before = findDoc('a')!;
    const listBefore = appState.documents;
    updateDocContent('a', 'A1');
    expect(findDoc('a')?.content).toBe('A1');
    expect(appState.documents.find((d) => d.id === 'a')?.content).toBe('A1');
    expect(docText('a')).toBe('A1');
    expect(documentsWithTexts()).toBe(appState.documents);
    expect(before.content).toBe('A0');
    expect(listBefore.find((d) => d.id === 'a')?.content).toBe('A0');
    expect(appState.documents).not.toBe(listBefore);
    expect(findDoc('b')).toBe(listBefore[1]);
    // Rows are never changed in place.
    expect(() => ((findDoc('a') as { content: string }).content = 'x')).toThrow();
  });

  it('typing many times keeps the list readers asleep and the text readers current', () => {
    for (let i = 1; i <= 20; i++) {
      updateDocContent('a', `A${i}`);
      flushSync();
    }
    expect(readers.names.runs).toBe(1);
    expect(readers.rowName.runs).toBe(1);
    expect(readers.textOfB.runs).toBe(1);
    expect(readers.textOfA).toEqual({ runs: 21, seen: 'A20' });
    expect(readers.rowWithText.seen).toBe('A20');
    // A later change of another field finds the rows with their current texts.
    patchDoc('a', { name: 'Alef' });
    expect(findDoc('a')).toMatchObject({ name: 'Alef', content: 'A20' });
  });
});
