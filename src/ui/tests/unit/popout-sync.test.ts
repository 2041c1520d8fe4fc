import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, bumpProjectGeneration, resetAppState } from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks } from '../../src/lib/stores/hooks';
import {
  POPOUT_DOCUMENT_GONE,
  flushPopoutSave,
  hasRelayedSave,
  resetPopoutSync,
  showReplacedDocument,
  startPopoutListeners,
  syncOpenDocuments
} from '../../src/lib/stores/popoutSync';
import { resetSettings, settings } from '../../src/lib/stores/settings.svelte';
import { resetBursts } from '../../src/lib/editor/bursts';
import { heldWrites, installRefusalWatch, isUnsaved, refusal } from '../../src/lib/stores/refusal.svelte';
import { FakeTransport } from './fake-transport';

const tick = async () => {
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
};

let fake: FakeTransport;
let words: Record<string, number>;

function saveAnswer(args: any) {
  const n = String(args.content).split(/\s+/).filter(Boolean).length;
  const delta = n - (words[args.id] ?? 0);
  words[args.id] = n;
  return {
    words: n,
    chars: String(args.content).length,
    wordsDelta: delta,
    charsDelta: delta,
    today: '2026-12-17',
    todayActivity: { words: n, pasted_words: 0 },
    draftWords: n,
    draftChars: n
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetSettings();
  resetPopoutSync();
  resetBursts();
  words = {};
  settings.autosave_interval_ms = 500;
  fake = new FakeTransport('main', { update_document_content: saveAnswer, get_document_content: 'stored text' });
  setTransport(fake);
  appState.projectOpen = true;
  appState.documents = [
    { id: 'a', name: 'Alpha', doc_type: 'chapter', content: 'one' },
    { id: 'b', name: 'Beta', doc_type: 'scene', content: '', title_image_path: 'b.png' }
  ];
  startPopoutListeners();
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

const saves = () => fake.argsOf('update_document_content');
const counted = () => fake.emitted.filter((e) => e.event === 'document-counted').map((e) => e.payload);

describe('relayed saves of pop-out text', () => {
  it('stores the text at once and saves it one autosave interval later with its pasted words, then reports the count', async () => {
    fake.deliver('popout-update', { docId: 'a', content: 'one two three', pastedWords: 3, pastedChars: 9 });
    expect(appState.documents[0].content).toBe('one two three');
    await vi.advanceTimersByTimeAsync(499);
    expect(saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await tick();
    expect(saves()).toEqual([{ id: 'a', content: 'one two three', pastedWords: 3 }]);
    expect(counted()).toEqual([{ id: 'a', words: 3 }]);
    expect(appState.saveStatus).toBe('saved');
  });

  it('sums the pasted counts of updates within one interval and saves the last text once', async () => {
    fake.deliver('popout-update', { docId: 'a', content: 'x', pastedWords: 1 });
    await vi.advanceTimersByTimeAsync(300);
    fake.deliver('popout-update', { docId: 'a', content: 'x y', pastedWords: 2 });
    await vi.advanceTimersByTimeAsync(500);
    await tick();
    expect(saves()).toEqual([{ id: 'a', content: 'x y', pastedWords: 3 }]);
  });

  it('saves two pop-outs updated within one interval, each with its own counts', async () => {
    fake.deliver('popout-update', { docId: 'a', content: 'a a', pastedWords: 2 });
    fake.deliver('popout-update', { docId: 'b', content: 'b b b b', pastedWords: 4 });
    await vi.advanceTimersByTimeAsync(500);
    await tick();
    expect(saves()).toEqual([
      { id: 'a', content: 'a a', pastedWords: 2 },
      { id: 'b', content: 'b b b b', pastedWords: 4 }
    ]);
    expect(counted()).toEqual([
      { id: 'a', words: 2 },
      { id: 'b', words: 4 }
    ]);
  });

  it('drops an update for a document the store does not hold, and a pending save from before a project switch', async () => {
    fake.deliver('popout-update', { docId: 'gone', content: 'lost' });
    fake.deliver('popout-update', { docId: 'a', content: 'old project text' });
    bumpProjectGeneration();
    await vi.advanceTimersByTimeAsync(600);
    await flushPopoutSave();
    expect(saves()).toHaveLength(0);
  });

  it('keeps a failed save pending so the next flush sends it again', async () => {
    fake.fail('update_document_content', 'disk full');
    fake.deliver('popout-update', { docId: 'a', content: 'last words', pastedWords: 2 });
    await vi.advanceTimersByTimeAsync(500);
    await tick();
    expect(appState.saveStatus).toBe('error');
    expect(hasRelayedSave('a')).toBe(true);
    fake.on('update_document_content', saveAnswer);
    await flushPopoutSave();
    expect(saves().at(-1)).toEqual({ id: 'a', content: 'last words', pastedWords: 2 });
    expect(hasRelayedSave('a')).toBe(false);
    expect(counted()).toEqual([{ id: 'a', words: 2 }]);
  });

  it('tells the pop-out when its text could not be stored: its document is gone, or the save was refused', async () => {
    installRefusalWatch();
    const notSaved = () => fake.emitted.filter((e) => e.event === 'document-not-saved').map((e) => e.payload);
    fake.deliver('popout-update', { docId: 'deleted-here', content: 'only copy' });
    await tick();
    expect(notSaved()).toEqual([{ docId: 'deleted-here', message: POPOUT_DOCUMENT_GONE }]);
    const full = 'The disk is full, so this save could not be stored.';
    fake.fail('update_document_content', full);
    fake.deliver('popout-update', { docId: 'a', content: 'last words' });
    await vi.advanceTimersByTimeAsync(500);
    await tick();
    expect(notSaved().at(-1)).toEqual({ docId: 'a', message: full });
    expect(refusal.message).toBe(full);
    expect(isUnsaved('a')).toBe(true);
    expect(hasRelayedSave('a')).toBe(true);
  });

  it('adds the pasted counts of a failed save to a newer update', async () => {
    let fail = true;
    fake.on('update_document_content', (args: any) => (fail ? Promise.reject('busy') : saveAnswer(args)));
    fake.deliver('popout-update', { docId: 'a', content: 'p', pastedWords: 2 });
    await vi.advanceTimersByTimeAsync(500);
    await tick();
    fail = false;
    fake.deliver('popout-update', { docId: 'a', content: 'p q', pastedWords: 1 });
    await flushPopoutSave();
    expect(saves().at(-1)).toEqual({ id: 'a', content: 'p q', pastedWords: 3 });
  });
});

describe('documents handed to pop-outs', () => {
  it('answers a request with the stored document, reading its text when the store has none', async () => {
    fake.deliver('request-doc-data', { docId: 'b' });
    await tick();
    expect(fake.argsOf('get_document_content')).toEqual([{ id: 'b' }]);
    expect(fake.emitted).toEqual([
      {
        event: 'provide-doc-b',
        payload: { id: 'b', name: 'Beta', content: 'stored text', doc_type: 'scene', title_image_path: 'b.png' }
      }
    ]);
    fake.deliver('request-doc-data', { docId: 'nothing' });
    await tick();
    expect(fake.emitted).toHaveLength(1);
  });

  it('takes renames and chapter images from the pop-out', () => {
    fake.deliver('popout-rename', { docId: 'a', name: 'Prologue' });
    fake.deliver('popout-title-image', { docId: 'b', titleImagePath: null });
    expect(appState.documents.map((d) => [d.name, d.title_image_path ?? null])).toEqual([
      ['Prologue', null],
      ['Beta', null]
    ]);
  });

  it('sends a rewritten document to its pop-out only', async () => {
    const replaced = vi.fn();
    document.addEventListener('se:content-replaced', replaced);
    appState.poppedOutDocIds.add('a');
    await showReplacedDocument('a');
    await showReplacedDocument('b');
    document.removeEventListener('se:content-replaced', replaced);
    expect(replaced).toHaveBeenCalledTimes(2);
    expect(fake.emitted.map((e) => e.event)).toEqual(['provide-doc-a']);
  });
});

describe('collecting unsent pop-out text', () => {
  it('saves the text a pop-out sends before its answer', async () => {
    appState.poppedOutDocIds.add('a');
    const emit = fake.emit.bind(fake);
    fake.emit = async (event, payload) => {
      await emit(event, payload);
      if (event === 'sync-popout-content') {
        fake.deliver('popout-update', { docId: 'a', content: 'typed just now', pastedWords: 0 });
        fake.deliver('popout-content-synced', { docId: 'a' });
      }
    };
    await syncOpenDocuments();
    expect(saves()).toEqual([{ id: 'a', content: 'typed just now', pastedWords: 0 }]);
    expect(fake.listening('popout-content-synced')).toBe(0);
  });

  it('waits about one second for a pop-out that never answers', async () => {
    appState.poppedOutDocIds.add('a');
    let done = false;
    const sync = syncOpenDocuments().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(990);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(20);
    await sync;
    expect(done).toBe(true);
  });
});

describe('a new name from a pop-out', () => {
  const HELD =
    "This book is open read-only, because Parvel could not note in its own folder that it is open (another window could be writing to it too), so nothing of this was saved. Make room in (or give back write access to) Parvel's folder in your home folder, then close the book and open it again.";

  it.each([
    ['stored', undefined, []],
    ['refused by the book', HELD, [{ id: 'a', name: 'Harbour' }]]
  ])('%s shows in the main window; a refused one is held there with the bar', async (_, refused, held) => {
    fake.deliver('popout-rename', refused === undefined ? { docId: 'a', name: 'Harbour' } : { docId: 'a', name: 'Harbour', refused });
    await tick();
    expect(appState.documents.find((d) => d.id === 'a')?.name).toBe('Harbour');
    expect(heldWrites().map((h) => h.write.args)).toEqual(held);
    expect(refusal.message).toBe(refused ?? null);
  });
});
