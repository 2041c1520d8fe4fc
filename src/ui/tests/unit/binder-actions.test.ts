import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState, type DocumentRow } from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks } from '../../src/lib/stores/hooks';
import {
  batchMoveNodes,
  binderState,
  conversionMessage,
  convertDocuments,
  loadBinderExpansion,
  moveNode,
  resetBinderExpansion,
  setExpanded,
  setLabelOrStatus,
  toggleExcluded,
  copyAsPlainText,
  addDraftItem
} from '../../src/lib/views/binder/binder.svelte';
import { FakeTransport, settle } from './fake-transport';

const TEXT = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Words here' }] }] });

function rows(): DocumentRow[] {
  const list: [string, string | null, string, number, string?][] = [
    ['D', null, 'system_folder', 0],
    ['R', null, 'system_folder', 1],
    ['T', null, 'system_folder', 2],
    ['P', 'D', 'part', 0],
    ['C', 'D', 'chapter', 1, TEXT],
    ['s1', 'C', 'scene', 0, TEXT],
    ['s2', 'C', 'scene', 1],
    ['E', 'D', 'chapter', 2, ''],
    ['n', 'D', 'note', 3]
  ];
  return list.map(([id, parent_id, doc_type, position, content]) => ({
    id,
    parent_id,
    name: id,
    doc_type,
    position,
    content: content ?? null
  }));
}

let fake: FakeTransport;

beforeEach(() => {
  vi.useRealTimers();
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetBinderExpansion();
  fake = new FakeTransport('main', { get_all_documents: () => rows(), get_project_stats: { words: 1, chars: 1 } });
  setTransport(fake);
  Object.assign(appState, { draftId: 'D', researchId: 'R', trashId: 'T', notesId: null, projectOpen: true });
  appState.documents = rows();
  binderState.binderSelection = { ids: [], lastId: null, at: 0 };
});

afterEach(() => vi.useRealTimers());

const doc = (id: string) => appState.documents.find((d) => d.id === id)!;

describe('expansion map', () => {
  it('writes the whole map once, 400 ms after the last of many changes', async () => {
    vi.useFakeTimers();
    for (let i = 0; i < 10; i++) setExpanded(`row${i}`, true);
    setExpanded('row0', true); // unchanged: no restart
    await vi.advanceTimersByTimeAsync(399);
    expect(fake.argsOf('set_binder_expansion')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const sent = fake.argsOf('set_binder_expansion');
    expect(sent).toHaveLength(1);
    expect(Object.keys(JSON.parse(sent[0]!.expansion as string))).toHaveLength(10);
  });

  it('drops a pending write and a late load after the project changed', async () => {
    vi.useFakeTimers();
    setExpanded('a', false);
    resetBinderExpansion();
    await vi.advanceTimersByTimeAsync(500);
    expect(fake.argsOf('set_binder_expansion')).toHaveLength(0);

    let answer!: (v: unknown) => void;
    fake.on('get_binder_expansion', () => new Promise((r) => (answer = r)));
    const loading = loadBinderExpansion();
    resetBinderExpansion();
    answer('{"x": true}');
    await loading;
    expect(binderState.expansion).toEqual({});
  });

  it('copies only boolean keys from the stored map', async () => {
    fake.on('get_binder_expansion', '{"a": true, "b": "yes", "c": false}');
    await loadBinderExpansion();
    expect(binderState.expansion).toEqual({ a: true, c: false });
    fake.on('get_binder_expansion', 'not json');
    resetBinderExpansion();
    await loadBinderExpansion();
    expect(binderState.expansion).toEqual({});
  });
});

describe('moves', () => {
  it('refuses a part into a chapter and a row into its own descendant without a call', async () => {
    expect(await moveNode('P', 'C', 0)).toBe(false);
    expect(await moveNode('C', 's1', 0)).toBe(false);
    expect(fake.commands()).not.toContain('move_document');
  });

  it('updates the store first, then sends the move', async () => {
    expect(await moveNode('s2', 'E', 0)).toBe(true);
    expect([doc('s2').parent_id, doc('s2').position]).toEqual(['E', 0]);
    expect(fake.argsOf('move_document')).toEqual([{ id: 's2', parentId: 'E', position: 0 }]);
  });

  it('moves a batch in Draft order, dropping the parent and its ancestors', async () => {
    await batchMoveNodes(['s2', 'E', 's1', 'C'], 'E', 0);
    expect(fake.argsOf('move_document')).toEqual([
      { id: 'C', parentId: 'E', position: 0 },
      { id: 's1', parentId: 'E', position: 1 },
      { id: 's2', parentId: 'E', position: 2 }
    ]);
    expect(binderState.binderSelection.ids).toEqual(['C', 's1', 's2']);
  });
});

describe('conversion', () => {
  it.each([
    [1, 0, { nested: 0, text: 1, inChapter: 0, failed: 0, skipped: 0 }, 'This chapter has text that will be lost from the export if converted to a Part.'],
    [2, 1, { nested: 0, text: 1, inChapter: 0, failed: 0, skipped: 0 }, 'Converted 1. Skipped 1: 1 have text that would be lost.'],
    [2, 0, { nested: 0, text: 0, inChapter: 2, failed: 0, skipped: 0 }, 'Nothing converted: 2 are nested directly inside a Chapter.'],
    [3, 0, { nested: 1, text: 0, inChapter: 0, failed: 1, skipped: 1 }, 'Nothing converted: 1 have nested items; 1 failed to save; 1 were already that type or not convertible.'],
    [2, 2, { nested: 0, text: 0, inChapter: 0, failed: 0, skipped: 0 }, null]
  ])('%i asked, %i converted, %j → %s', (asked, converted, counts, text) => {
    expect(conversionMessage(asked, converted, counts)).toBe(text);
  });

  it('converts what it may and calls nothing for a chapter with text', async () => {
    await convertDocuments(['C'], 'part');
    expect(fake.commands()).not.toContain('update_document_type');
    expect(appState.toast?.message).toBe('This chapter has text that will be lost from the export if converted to a Part.');
    await convertDocuments(['C', 'E'], 'part');
    expect(fake.argsOf('update_document_type')).toEqual([{ id: 'E', docType: 'part' }]);
    expect(doc('E').doc_type).toBe('part');
    expect(appState.toast?.message).toBe('Converted 1. Skipped 1: 1 have text that would be lost.');
  });

  it('counts scenes of a chapter converted to part as nested in a chapter', async () => {
    await convertDocuments(['s1', 's2'], 'part');
    expect(appState.toast?.message).toBe('Nothing converted: 1 have text that would be lost; 1 are nested directly inside a Chapter.');
  });
});

describe('label, status and export scope', () => {
  it('rolls back the items that failed, one by one', async () => {
    fake.on('update_document_meta', (args: any) => (args.id === 's2' ? Promise.reject('disk full') : null));
    await setLabelOrStatus(['s1', 's2', 'P'], 'status', 'st1');
    expect([doc('s1').status_id, doc('s2').status_id, doc('P').status_id]).toEqual(['st1', null, 'st1']);
    expect(appState.toast?.message).toBe('1 of 3 could not be saved and kept their status.');
  });

  it('restores the failed row of an export-scope change and counts it', async () => {
    fake.on('set_document_excluded_from_compile', (args: any) => (args.id === 'E' ? Promise.reject('no') : null));
    await toggleExcluded('C', ['C', 'E', 's1']);
    expect([doc('C').excluded_from_compile, doc('E').excluded_from_compile, doc('s1').excluded_from_compile]).toEqual([
      true,
      false,
      true
    ]);
    expect(appState.toast?.message).toBe("Couldn't update export scope for 1 of 3 items");
    await toggleExcluded('E', ['E']);
    expect(appState.toast?.message).toBe('Couldn\'t update export scope for "E": try again');
  });
});

describe('copy as plain text and adding', () => {
  it('copies content documents in binder order, names before non-scenes, notes left out', async () => {
    let copied = '';
    await copyAsPlainText(['n', 's1', 'C'], async (t) => void (copied = t));
    expect(copied).toBe('C\n\nWords here\n\n\nWords here');
    expect(appState.toast).toMatchObject({ message: 'Copied 2 documents (5 words) as plain text.', tone: 'success' });
    await copyAsPlainText(['n'], async () => {});
    expect(appState.toast?.message).toBe('Nothing to copy. Select a chapter, scene, or folder first.');
  });

  it('adds a scene inside the active scene\'s chapter and a chapter after it', async () => {
    fake.on('create_document', (a: any) => ({ id: 'new', parent_id: a.parentId, name: a.name, doc_type: a.docType }));
    appState.panes[0].activeDocId = 's2';
    await addDraftItem('scene');
    await addDraftItem('chapter');
    expect(fake.argsOf('create_document')).toEqual([
      { parentId: 'C', name: 'New Scene', docType: 'scene', position: 2 },
      { parentId: 'D', name: 'New Chapter', docType: 'chapter', position: 2 }
    ]);
    await settle();
  });
});
