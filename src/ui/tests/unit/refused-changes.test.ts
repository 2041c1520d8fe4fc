// Changes other than a chapter's text that the book refuses as a whole (it
// is held after another program wrote it, it is open read-only, the disk is
// full, its folder became read-only): each is held as it was sent, named by
// the lasting bar, sent again by "Try Again" and into a saved copy, and
// asked about on the way out; a refusal for what the change asked is not.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import {
  appState,
  findDoc,
  flushMetaSave,
  loadProject,
  mayLeaveBook,
  openDocument,
  refreshDocuments,
  resetAppState,
  retryRefusedSaves,
  saveBookAs,
  showToast,
  updateDocContent
} from '../../src/lib/stores/app.svelte';
import { Autosave } from '../../src/lib/editor/autosave';
import { heldWrites, isUnsaved, refusal, withHeldComments, withHeldEvents, type RefusalKind } from '../../src/lib/stores/refusal.svelte';
import { resetWorkspaceHooks } from '../../src/lib/stores/hooks';
import { unsavedChanges } from '../../src/lib/views/refusal/actions';
import { barKept, leaveQuestion } from '../../src/lib/views/refusal/words';
import { FakeTransport, settle } from './fake-transport';

// The backend's own sentences, as they stand.
const REASONS: [string, RefusalKind, string][] = [
  [
    'changed elsewhere',
    'changed',
    "Another program changed this book's file while it was open here, so Parvel wrote nothing of this and left what the other program wrote as it is. Close the book and open it again to go on with it as it now stands."
  ],
  [
    'held read-only',
    'read-only',
    "This book is open read-only, because Parvel could not note in its own folder that it is open (another window could be writing to it too), so nothing of this was saved. Make room in (or give back write access to) Parvel's folder in your home folder, then close the book and open it again."
  ],
  [
    'a full disk',
    'other',
    'The disk is full, so this could not be done. Nothing saved before was lost. Make room on the disk (empty the bin, or move large files to another drive), then try again.'
  ],
  [
    'a folder become read-only',
    'other',
    'Parvel can no longer write to this book (its file or folder has become read-only, or its drive was removed), so this could not be saved. Nothing saved before was lost. Make the book writable again, or copy its folder to a drive you can write to and open it from there.'
  ]
];

// What a writer types that the book may refuse: the call, its command, and how the bar names it.
const KINDS: [string, () => Promise<unknown>, string, string][] = [
  ['a new name', () => api.updateDocumentName('a', 'Harbour Lights'), 'update_document_name', 'the name “Harbour Lights”'],
  ['a synopsis', () => api.updateDocumentMeta('a', 'Fog on the quay.', '', null, null), 'update_document_meta', 'the synopsis and notes of “Alpha”'],
  ['an edited comment', () => api.updateComment('c1', 'Check the tide.'), 'update_comment', 'a comment'],
  ['a new comment', () => api.createComment('a', 'k1', 'Who rang?'), 'create_comment', 'a new comment'],
  [
    'a timeline event',
    () => api.updateTimelineEvent('e1', { title: 'The storm', description: '', storyDateLabel: '', storySortKey: 3, linkedEntryIds: '[]' }),
    'update_timeline_event',
    'the event “The storm”'
  ],
  ['a codex entry', () => api.updateCodexEntry('x1', 'Mara', '[]', null, '{}', null), 'update_codex_entry', 'the codex entry “Mara”'],
  ['a codex field', () => api.updateCodexEntryField('f1', 'Eyes', 'text', '[]'), 'update_codex_entry_field', 'a change to the codex'],
  ['a label', () => api.renameLabel('l1', 'Second pass'), 'rename_label', 'the label “Second pass”'],
  ['a status', () => api.renameStatus('s1', 'Done'), 'rename_status', 'the status “Done”'],
  ['a move in the binder', () => api.moveDocument('b', 'draft', 0), 'move_document', 'the move of “Beta”']
];

const COPY = '/books/Copy/Copy.parvel';
let fake: FakeTransport;

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  fake = new FakeTransport('main', {
    get_current_file: '/books/Novel.parvel',
    get_all_documents: () => [
      { id: 'a', name: 'Alpha', doc_type: 'chapter', content: 'old', synopsis: '', notes: '' },
      { id: 'b', name: 'Beta', doc_type: 'chapter', content: 'other', synopsis: '', notes: '' }
    ],
    get_system_folder_ids: { draftId: 'draft', notesId: 'n', researchId: 'r', trashId: 't' }
  });
  setTransport(fake);
  await loadProject();
  appState.panes[0].activeDocId = 'a';
  fake.calls = [];
});

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

/** Makes every change to the book fail with `reason` (reads still answer). */
function refuseWrites(reason: string): void {
  for (const command of KINDS.map((k) => k[2])) fake.fail(command, reason);
}

describe.each(REASONS)('a book refusing writes (%s)', (_, kind, reason) => {
  it.each(KINDS)('holds %s, names it in the bar and asks before leaving', async (_what, change, command, words) => {
    refuseWrites(reason);
    await expect(change()).rejects.toBe(reason);
    expect(refusal.message).toBe(reason);
    expect(refusal.kind).toBe(kind);
    expect(heldWrites().map((h) => h.write.command)).toEqual([command]);
    expect(heldWrites()[0].write.args).toEqual(fake.argsOf(command)[0]);
    expect(unsavedChanges()).toEqual([words]);
    expect(barKept([], unsavedChanges())).toContain(words);
    // The view's own toast gives way to the bar.
    showToast(`Couldn't save it: ${reason}`);
    expect(appState.toast).toBe(null);
    // Every way out asks.
    const leaving = mayLeaveBook('close');
    await settle();
    expect(refusal.asking?.when).toBe('close');
    refusal.asking!.answer('cancel');
    expect(await leaving).toBe(false);
  });
});

describe('held changes', () => {
  const [, , FULL] = REASONS[2];
  const [, , HELD] = REASONS[1];

  it('holds nothing for a refusal of what the change asked', async () => {
    fake.fail('update_document_name', 'This document no longer exists (it may have been deleted in another window), so the change was not saved.');
    await expect(api.updateDocumentName('a', 'Gone')).rejects.toBeTruthy();
    expect(heldWrites()).toEqual([]);
    expect(refusal.message).toBe(null);
    expect(await mayLeaveBook('close')).toBe(true);
  });

  it('keeps the newest of the changes of one field, and every new thing made, in order', async () => {
    refuseWrites(FULL);
    await api.updateDocumentName('a', 'First').catch(() => {});
    await api.createComment('a', 'k1', 'One').catch(() => {});
    await api.updateDocumentName('b', 'Other').catch(() => {});
    await api.createComment('a', 'k2', 'Two').catch(() => {});
    await api.updateDocumentName('a', 'Second').catch(() => {});
    // A synopsis, then a label: the one record's newest meta.
    fake.fail('update_document_meta', FULL);
    await api.updateDocumentMeta('a', 'Fog.', '', null, null).catch(() => {});
    await api.updateDocumentMeta('a', 'Fog.', '', 'l1', null).catch(() => {});
    // Targets set on several documents at a time: each is a step.
    fake.fail('set_document_targets', FULL);
    await api.setDocumentTargets(['a'], 500).catch(() => {});
    await api.setDocumentTargets(['b'], 900).catch(() => {});
    expect(heldWrites().map((h) => [h.write.command, h.write.args])).toEqual([
      ['create_comment', { docId: 'a', anchorId: 'k1', content: 'One' }],
      ['update_document_name', { id: 'b', name: 'Other' }],
      ['create_comment', { docId: 'a', anchorId: 'k2', content: 'Two' }],
      ['update_document_name', { id: 'a', name: 'Second' }],
      ['update_document_meta', { id: 'a', synopsis: 'Fog.', notes: '', labelId: 'l1', statusId: null }],
      ['set_document_targets', { ids: ['a'], words: 500 }],
      ['set_document_targets', { ids: ['b'], words: 900 }]
    ]);
    expect(leaveQuestion('close', [], unsavedChanges())).toContain(
      'could not save a new comment, the name “Other”, the name “Second”, the synopsis and notes of “Alpha” and a word target into this book'
    );
  });

  it('"Try Again" sends each held change again as it was sent; the bar goes once all are stored', async () => {
    refuseWrites(FULL);
    await api.updateDocumentName('a', 'Harbour Lights').catch(() => {});
    await api.updateDocumentMeta('a', 'Fog.', '', null, null).catch(() => {});
    // The disk has room again for the synopsis only.
    fake.on('update_document_meta', null);
    fake.calls = [];
    await retryRefusedSaves();
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['update_document_name', { id: 'a', name: 'Harbour Lights' }],
      ['update_document_meta', { id: 'a', synopsis: 'Fog.', notes: '', labelId: null, statusId: null }]
    ]);
    expect(heldWrites().map((h) => h.write.command)).toEqual(['update_document_name']);
    expect(refusal.message).toBe(FULL);
    fake.on('update_document_name', null);
    await retryRefusedSaves();
    expect(heldWrites()).toEqual([]);
    expect(refusal.message).toBe(null);
  });

  // The copy may open read-only too (the open-books folder still unwritable):
  // what it takes is in it before it is named, and nothing is sent after.
  it.each([
    ['opens for writing', null],
    ['opens read-only too', HELD]
  ])('a copy of the book takes every held change before it is named, however it %s', async (_how, copyRefuses) => {
    refuseWrites(HELD);
    await api.updateDocumentName('b', 'Harbour Lights').catch(() => {});
    await api.createComment('a', 'k1', 'Who rang?').catch(() => {});
    await api.renameLabel('l1', 'Second pass').catch(() => {});
    for (const [, , command] of KINDS) {
      if (copyRefuses) fake.fail(command, copyRefuses);
      else fake.on(command, null);
    }
    fake.on('save_project_as', {
      projectFolder: '/books/Copy',
      dbPath: COPY,
      refused: [{ index: 2, command: 'rename_label', error: 'That label no longer exists.' }]
    });
    fake.on('open_project', { status: 'ok', dbPath: COPY });
    fake.on('get_current_file', COPY);
    fake.calls = [];
    await saveBookAs('Copy', '/books');
    expect(fake.argsOf('save_project_as')[0]).toMatchObject({
      held: [
        { command: 'update_document_name', args: { id: 'b', name: 'Harbour Lights' } },
        { command: 'create_comment', args: { docId: 'a', anchorId: 'k1', content: 'Who rang?' } },
        { command: 'rename_label', args: { id: 'l1', name: 'Second pass' } }
      ]
    });
    // Nothing is sent twice once the copy is open.
    expect(fake.commands().filter((c) => KINDS.some((k) => k[2] === c))).toEqual([]);
    expect(refusal.asking).toBe(null);
    expect(heldWrites()).toEqual([]);
    expect(refusal.message).toBe(null);
    // What the copy did not take is told, never dropped unsaid.
    expect(appState.toast?.message).toContain('the label “Second pass”');
    expect(appState.toast?.message).toContain('That label no longer exists.');
  });

  it('the book read again shows the held names and synopses, not the file’s', async () => {
    refuseWrites(HELD);
    await api.updateDocumentName('b', 'Harbour Lights').catch(() => {});
    await api.updateDocumentMeta('a', 'Fog.', 'A note.', null, null).catch(() => {});
    await refreshDocuments();
    expect(findDoc('b')!.name).toBe('Harbour Lights');
    expect([findDoc('a')!.synopsis, findDoc('a')!.notes]).toEqual(['Fog.', 'A note.']);
    await loadProject();
    expect(findDoc('b')!.name).toBe('Harbour Lights');
    expect(findDoc('a')!.synopsis).toBe('Fog.');
  });

  it('the timeline read again shows the held events as the writer left them', async () => {
    refuseWrites(HELD);
    fake.fail('update_timeline_event_sort_key', HELD);
    fake.fail('delete_timeline_event', HELD);
    await api
      .updateTimelineEvent('e1', { title: 'The storm', description: 'Wind.', storyDateLabel: '', storySortKey: 3, linkedEntryIds: '[]' })
      .catch(() => {});
    await api.updateTimelineEventSortKey('e1', 5, null).catch(() => {});
    await api.deleteTimelineEvent('e2').catch(() => {});
    const stored = [
      { id: 'e1', title: 'Storm', description: '', story_sort_key: 1, end_sort_key: null },
      { id: 'e2', title: 'Calm', description: '', story_sort_key: 2, end_sort_key: null },
      { id: 'e3', title: 'Dawn', description: '', story_sort_key: 4, end_sort_key: null }
    ];
    expect(withHeldEvents(stored).map((e) => [e.id, e.title, e.description, e.story_sort_key])).toEqual([
      ['e1', 'The storm', 'Wind.', 5],
      ['e3', 'Dawn', '', 4]
    ]);
  });

  it('lists the comments as the writer left them', async () => {
    refuseWrites(HELD);
    fake.fail('delete_comment', HELD);
    await api.createComment('a', 'k1', 'Who rang?').catch(() => {});
    await api.updateComment('c1', 'Check the tide.').catch(() => {});
    await api.deleteComment('c2').catch(() => {});
    const stored = [
      { id: 'c1', document_id: 'a', anchor_id: 'k0', content: 'Check.' },
      { id: 'c2', document_id: 'a', anchor_id: 'k9', content: 'Gone soon.' }
    ];
    expect(withHeldComments(stored, 'a').map((c) => [c.id, c.content])).toEqual([
      ['c1', 'Check the tide.'],
      ['held:k1', 'Who rang?']
    ]);
    expect(withHeldComments(stored, 'b').map((c) => c.id)).toEqual(['c1']);
  });

  // A chapter only opened and left is sent as it was read: the book's
  // refusal of it loses nothing, so it is not marked; one typed in is.
  it.each([
    ['only read', false],
    ['typed in', true]
  ])('a switch away from a chapter %s, the book held read-only', async (_how, typed) => {
    fake.fail('update_document_content', HELD);
    const saver = new Autosave({ docId: 'a', docName: () => 'Alpha', content: () => 'typed', delay: () => 60000 });
    if (typed) {
      updateDocContent('a', 'typed');
      saver.schedule();
    }
    await openDocument(findDoc('b')!);
    expect(fake.argsOf('update_document_content')).toEqual([{ id: 'a', content: typed ? 'typed' : 'old', pastedWords: 0 }]);
    expect(isUnsaved('a')).toBe(typed);
    expect(isUnsaved('b')).toBe(false);
    expect(refusal.message).toBe(typed ? HELD : null);
    const leaving = mayLeaveBook('close');
    await settle();
    expect(refusal.asking !== null).toBe(typed);
    refusal.asking?.answer('cancel');
    expect(await leaving).toBe(!typed);
    fake.on('update_document_content', { words: 1, chars: 5 });
    await saver.teardown(true);
  });

  it('sends no unchanged synopsis on the way out, so a book held read-only with nothing typed does not ask', async () => {
    refuseWrites(HELD);
    await flushMetaSave();
    expect(fake.commands()).not.toContain('update_document_meta');
    expect(await mayLeaveBook('close')).toBe(true);
  });
});
