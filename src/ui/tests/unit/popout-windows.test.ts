import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getSchema } from '@tiptap/core';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, closeProject, openDocument, resetAppState } from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks } from '../../src/lib/stores/hooks';
import { installPopoutHooks, resetPopoutSync, startPopoutListeners } from '../../src/lib/stores/popoutSync';
import {
  closeAllPopouts,
  popoutDocument,
  installPopoutWindowHooks,
  popoutWindowOptions,
  resetPopoutWindows
} from '../../src/lib/stores/popoutWindows';
import { resetSettings } from '../../src/lib/stores/settings.svelte';
import { registerOpenSection } from '../../src/lib/views/continuous/continuous';
import { editorContent, MessageQueue, PopoutSender, startPopoutMessages, wordCountText } from '../../src/lib/views/popout/popout.svelte';
import { manuscriptExtensions } from '../../src/lib/editor/extensions';
import { FakeTransport } from './fake-transport';

const settle = async () => {
  for (let i = 0; i < 8; i++) await vi.advanceTimersByTimeAsync(0);
};

let fake: FakeTransport;
let windows: string[];

function pane(id: string, docId: string | null) {
  return { id, activeDocId: docId, activeResearchItemId: null } as never;
}

beforeEach(() => {
  vi.useFakeTimers();
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetSettings();
  resetPopoutSync();
  resetPopoutWindows();
  windows = ['main'];
  fake = new FakeTransport('main', {
    'plugin:window|get_all_windows': () => [...windows],
    get_document_content: 'stored text',
    update_document_content: { words: 1, chars: 1, wordsDelta: 0, charsDelta: 0, today: 'x', todayActivity: {}, draftWords: 1, draftChars: 1 }
  });
  setTransport(fake);
  appState.projectOpen = true;
  appState.documents = [
    { id: 'a', name: 'Alpha', doc_type: 'chapter', content: '{"type":"doc"}' },
    { id: 'b', name: 'Beta', doc_type: 'scene', content: '' }
  ];
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

const created = () => fake.argsOf('plugin:webview|create_webview_window').map((a) => a?.options);

describe('opening a document in a floating window', () => {
  it('asks for an owned 780 x 640 window labelled by the document, then shows and focuses it once created', async () => {
    await popoutDocument('a', 'Alpha');
    expect(created()).toEqual([
      { label: 'popout-a', url: '/#/popout/a', title: 'Alpha', width: 780, height: 640, resizable: true, focus: true, parent: 'main', dragDropEnabled: false }
    ]);
    expect(appState.poppedOutDocIds.has('a')).toBe(true);
    fake.deliver('window:created', 'popout-a');
    await settle();
    expect(fake.argsOf('plugin:window|show')).toEqual([{ label: 'popout-a' }]);
    expect(fake.argsOf('plugin:window|set_focus')).toEqual([{ label: 'popout-a' }]);
    expect(fake.commands()).not.toContain('plugin:window|set_always_on_top');
    fake.deliver('window:destroyed', 'popout-a');
    expect(appState.poppedOutDocIds.has('a')).toBe(false);
  });

  it('on a Mac floats the window on top instead of owning it; quietly, neither focus nor on top', () => {
    expect(popoutWindowOptions('a', 'A', false, true)).toMatchObject({ alwaysOnTop: true, focus: true });
    expect(popoutWindowOptions('a', 'A', false, true)).not.toHaveProperty('parent');
    expect(popoutWindowOptions('a', 'A', true, true)).toMatchObject({ alwaysOnTop: false, focus: false });
    expect(popoutWindowOptions('a', 'A', true, false)).toMatchObject({ parent: 'main', focus: false });
  });

  it('reads the text of a document the store holds none of before asking for the window', async () => {
    await popoutDocument('b', 'Beta');
    expect(fake.commands().indexOf('get_document_content')).toBeLessThan(fake.commands().indexOf('plugin:webview|create_webview_window'));
    expect(appState.documents[1].content).toBe('stored text');
  });

  it('brings an existing window to the front instead of making a second one', async () => {
    windows.push('popout-a');
    await popoutDocument('a', 'Alpha');
    expect(created()).toHaveLength(0);
    expect(fake.commands().filter((c) => c.includes('unminimize') || c.includes('set_focus'))).toEqual([
      'plugin:window|unminimize',
      'plugin:window|set_focus'
    ]);
  });

  it('empties the only pane showing the document, or removes that pane when there are more', async () => {
    appState.panes = [pane('p1', 'a')];
    await popoutDocument('a', 'Alpha');
    expect(appState.panes.map((p) => p.activeDocId)).toEqual([null]);
    appState.poppedOutDocIds.clear();
    appState.panes = [pane('p1', 'b'), pane('p2', 'a')];
    await popoutDocument('b', 'Beta');
    expect(appState.panes.map((p) => p.activeDocId)).toEqual(['a']);
  });

  it('brings a closed window\'s document back into the pane it left, once its last text is saved', async () => {
    startPopoutListeners();
    appState.panes = [pane('p1', 'a')];
    await popoutDocument('a', 'Alpha');
    expect(appState.panes[0].activeDocId).toBe(null);
    // the window hands over its last text as it closes
    fake.deliver('popout-update', { docId: 'a', content: '{"type":"doc","content":[]}', pastedWords: 0, pastedChars: 0 });
    fake.deliver('window:destroyed', 'popout-a');
    await settle();
    expect(appState.panes[0].activeDocId).toBe('a');
    const cmds = fake.commands();
    expect(cmds.indexOf('update_document_content')).toBeGreaterThanOrEqual(0);
    expect(cmds.indexOf('update_document_content')).toBeLessThan(cmds.lastIndexOf('get_document_content'));
  });

  it('leaves the panes as they are when the window was opened from the binder, the pane is filled, or the project changed', async () => {
    appState.panes = [pane('p1', 'b')];
    await popoutDocument('a', 'Alpha');
    appState.panes[0].activeDocId = null;
    fake.deliver('window:destroyed', 'popout-a');
    await settle();
    expect(appState.panes[0].activeDocId).toBe(null);

    appState.panes = [pane('p1', 'a')];
    await popoutDocument('a', 'Alpha');
    appState.panes[0].activeDocId = 'b';
    fake.deliver('window:destroyed', 'popout-a');
    await settle();
    expect(appState.panes[0].activeDocId).toBe('b');

    appState.panes = [pane('p1', 'a')];
    await popoutDocument('a', 'Alpha');
    await closeProject();
    appState.panes = [pane('p1', null)];
    fake.deliver('window:destroyed', 'popout-a');
    await settle();
    expect(appState.panes[0].activeDocId).toBe(null);
  });

  it('refuses a document shown in the continuous view while that view is active or no pane shows it', async () => {
    const release = registerOpenSection('a');
    appState.panes = [pane('p1', 'a')];
    appState.activeViewMode = 'scrivenings';
    await popoutDocument('a', 'Alpha');
    expect(appState.toast?.message).toBe('"Alpha" is open in Continuous View. Close it there first.');
    expect(created()).toHaveLength(0);
    appState.activeViewMode = 'editor';
    await popoutDocument('a', 'Alpha');
    expect(created()).toHaveLength(1);
    release();
  });

  it('drops the id again when the shell refuses the window, so the document opens in a pane', async () => {
    fake.fail('plugin:webview|create_webview_window', 'no display');
    await popoutDocument('a', 'Alpha');
    await settle();
    expect(appState.poppedOutDocIds.has('a')).toBe(false);
    expect(appState.toast?.message).toContain('no display');
  });

  it('a popped-out document is not opened in a pane', async () => {
    appState.poppedOutDocIds.add('a');
    appState.panes = [pane('p1', null)];
    await openDocument(appState.documents[0]);
    expect(appState.toast?.message).toBe('"Alpha" is already open in a floating window. Close it there first.');
    expect(appState.panes[0].activeDocId).toBeNull();
  });

  it('closing the project first takes in what a pop-out has not sent, then closes its window', async () => {
    installPopoutHooks();
    installPopoutWindowHooks();
    startPopoutListeners();
    appState.poppedOutDocIds.add('a');
    windows.push('popout-a');
    // The pop-out answers a sync with its last text, then its answer.
    fake.emit = async (event: string) => {
      fake.emitted.push({ event, payload: null });
      if (event !== 'sync-popout-content') return;
      fake.deliver('popout-update', { docId: 'a', content: 'last words', pastedWords: 0 });
      fake.deliver('popout-content-synced', { docId: 'a' });
    };
    const done = closeProject();
    await settle();
    await done;
    const order = fake.commands().filter((c) => c === 'update_document_content' || c === 'close_project' || c === 'plugin:window|close');
    expect(order).toEqual(['update_document_content', 'close_project', 'plugin:window|close']);
    expect(fake.argsOf('update_document_content')[0]).toMatchObject({ id: 'a', content: 'last words' });
  });

  it('closes every pop-out window it knows, going on past a failure', async () => {
    appState.poppedOutDocIds.add('a');
    appState.poppedOutDocIds.add('b');
    windows.push('popout-a', 'popout-b');
    fake.on('plugin:window|close', (args) => (args?.label === 'popout-a' ? Promise.reject('gone') : null));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await closeAllPopouts();
    expect(fake.argsOf('plugin:window|close')).toEqual([{ label: 'popout-a' }, { label: 'popout-b' }]);
    expect(errors).toHaveBeenCalledWith('Failed to close popout for a:', 'gone');
    errors.mockRestore();
  });
});

describe('the pop-out page', () => {
  const schema = getSchema(manuscriptExtensions());

  it('turns stored text into editor content: HTML unchanged, JSON normalised, anything else empty', () => {
    expect(editorContent('  <p>old</p>', schema)).toBe('  <p>old</p>');
    const json = editorContent('{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"hi"}]}]}', schema);
    expect(JSON.stringify(json)).toContain('"hi"');
    const empty = { type: 'doc', content: [{ type: 'paragraph' }] };
    expect(editorContent('{broken', schema)).toEqual(empty);
    expect(editorContent('', schema)).toEqual(empty);
    expect(editorContent(null, schema)).toEqual(empty);
  });

  it('shows the total words, and the selection first when there is one', () => {
    expect(wordCountText(1234, null, 'en-US')).toBe('1,234 words');
    expect(wordCountText(1234, 5, 'en-US')).toBe('5 of 1,234 words');
  });

  it('sends the whole text one pause after the last change with the pasted counts, then marks it saved and idle', async () => {
    fake.label = 'popout-a';
    let text = 'v1';
    const queue = new MessageQueue();
    const sender = new PopoutSender({ docId: 'a', queue, content: () => text, delay: () => 300 });
    sender.addPasted(3, 12);
    sender.schedule();
    expect(sender.status).toBe('saving');
    await vi.advanceTimersByTimeAsync(200);
    text = 'v2';
    sender.schedule();
    await vi.advanceTimersByTimeAsync(299);
    expect(fake.emitted).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(fake.emitted).toEqual([{ event: 'popout-update', payload: { docId: 'a', content: 'v2', pastedWords: 3, pastedChars: 12 } }]);
    expect(sender.status).toBe('saved');
    await vi.advanceTimersByTimeAsync(2000);
    expect(sender.status).toBe('idle');
    // nothing waits: a flush sends nothing
    await sender.flush();
    expect(fake.emitted).toHaveLength(1);
  });

  it('asks for its document, follows its counts, and answers a sync with its last text first', async () => {
    fake.label = 'popout-a';
    const queue = new MessageQueue();
    const sender = new PopoutSender({ docId: 'a', queue, content: () => 'typed', delay: () => 300 });
    const got: unknown[] = [];
    let words = 0;
    const refused: string[] = [];
    const stop = await startPopoutMessages('a', sender, queue, {
      provided: (d) => got.push(d),
      counted: (n) => (words = n),
      notSaved: (m) => refused.push(m),
      searchNavigate: (h) => got.push(h),
      flushBursts: async () => {}
    });
    expect(fake.emitted).toEqual([{ event: 'request-doc-data', payload: { docId: 'a' } }]);
    fake.deliver('provide-doc-a', { id: 'a', name: 'Alpha', content: '', doc_type: 'chapter', title_image_path: null });
    fake.deliver('provide-doc-b', { id: 'b', name: 'Beta', content: '', doc_type: 'chapter', title_image_path: null });
    expect(got).toHaveLength(1);
    fake.deliver('document-counted', { id: 'b', words: 9 });
    fake.deliver('document-counted', { id: 'a', words: 4 });
    expect(words).toBe(4);
    sender.schedule();
    fake.deliver('sync-popout-content');
    await settle();
    expect(fake.emitted.slice(1).map((e) => e.event)).toEqual(['popout-update', 'popout-content-synced']);
    expect(sender.pending).toBe(false);
    fake.deliver('flush-writing-sessions');
    await settle();
    expect(fake.emitted.at(-1)).toEqual({ event: 'writing-sessions-flushed', payload: { docId: 'a' } });
    fake.deliver('popout-search-navigate', { docId: 'b', term: 'x', matchIndex: 0, matchCase: false, wholeWord: false, focus: false });
    expect(got).toHaveLength(1);
    fake.deliver('document-not-saved', { docId: 'b', message: 'not yours' });
    fake.deliver('document-not-saved', { docId: 'a', message: 'This document no longer exists.' });
    expect(refused).toEqual(['This document no longer exists.']);
    stop();
    expect(fake.listening('provide-doc-a')).toBe(0);
  });
});
