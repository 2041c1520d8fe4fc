import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, bumpProjectGeneration, resetAppState } from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks, runPendingSaveFlushers } from '../../src/lib/stores/hooks';
import { Autosave, hasFailedSave } from '../../src/lib/editor/autosave';
import { resetBursts } from '../../src/lib/editor/bursts';
import { installRefusalWatch, isUnsaved, refusal } from '../../src/lib/stores/refusal.svelte';
import { FakeTransport } from './fake-transport';

let fake: FakeTransport;
let text = '';
const settle = () => vi.advanceTimersByTimeAsync(0);
const saves = () => fake.calls.filter((c) => c.cmd === 'update_document_content').map((c) => c.args);
const answer = { words: 1, chars: 1, wordsDelta: 1, charsDelta: 1, today: '2026-06-01', todayActivity: {}, draftWords: 1, draftChars: 1 };

function saver() {
  return new Autosave({ docId: 'a', docName: () => 'Alpha', content: () => text, delay: () => 300 });
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeTransport('main').on('update_document_content', answer);
  setTransport(fake);
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetBursts();
});

afterEach(() => {
  resetBursts();
  vi.useRealTimers();
});

describe('autosave', () => {
  it('sends ten quick changes as one save, 300 ms after the last', async () => {
    const s = saver();
    for (let i = 0; i < 10; i++) {
      text = `text ${i}`;
      s.schedule();
      vi.advanceTimersByTime(30);
    }
    vi.advanceTimersByTime(269);
    await settle();
    expect(saves()).toEqual([]);
    vi.advanceTimersByTime(1);
    await settle();
    expect(saves()).toEqual([{ id: 'a', content: 'text 9', pastedWords: 0 }]);
    expect(appState.saveStatus).toBe('saved');
  });

  // Keys that never leave the delay's pause still reach the backend within
  // a second of the first one not yet sent (a page that ends loses no more).
  it.each([
    { gap: 100, delay: 300, keys: 40 },
    { gap: 250, delay: 300, keys: 20 },
    { gap: 50, delay: 5000, keys: 60 }
  ])('sends keys $gap ms apart (delay $delay ms) at least once a second', async ({ gap, delay, keys }) => {
    const s = new Autosave({ docId: 'a', docName: () => 'Alpha', content: () => text, delay: () => delay });
    const typedAt: number[] = [];
    const sentAt: { at: number; content: string }[] = [];
    const noteSent = () => {
      const got = saves();
      if (got.length > sentAt.length) sentAt.push({ at: Date.now(), content: String(got[got.length - 1]!.content) });
    };
    for (let i = 0; i < keys; i++) {
      text = `text ${i}`;
      typedAt.push(Date.now());
      s.schedule();
      for (let t = 0; t < gap; t += 10) {
        await vi.advanceTimersByTimeAsync(10);
        noteSent();
      }
    }
    await vi.advanceTimersByTimeAsync(delay + 10);
    noteSent();
    // Each key is in a save sent at most a second (and a tick) after it was typed.
    for (let i = 0; i < keys; i++) {
      const first = sentAt.find((x) => Number(x.content.split(' ')[1]) >= i);
      expect(first, `key ${i}`).toBeDefined();
      expect(first!.at - typedAt[i], `key ${i}`).toBeLessThanOrEqual(1010);
    }
  });

  it('sends at once when the editor goes away, with the pasted words', async () => {
    const s = saver();
    text = 'typed';
    s.addPasted(4, 20);
    s.schedule();
    await s.teardown();
    expect(saves()).toEqual([{ id: 'a', content: 'typed', pastedWords: 4 }]);
  });

  it('drops a save scheduled before another project was opened', async () => {
    const s = saver();
    s.schedule();
    bumpProjectGeneration();
    vi.advanceTimersByTime(300);
    await s.teardown();
    expect(saves()).toEqual([]);
  });

  it('keeps a failed save pending until one succeeds, also after its editor went away', async () => {
    fake.fail('update_document_content', 'disk full');
    const s = saver();
    text = 'precious';
    s.schedule();
    vi.advanceTimersByTime(300);
    await settle();
    expect(appState.saveStatus).toBe('error');
    expect(s.isPending).toBe(true);
    await s.teardown();
    expect(hasFailedSave('a')).toBe(true);
    // The close flow runs the pending flushers: the text goes again.
    fake.on('update_document_content', answer);
    expect(await runPendingSaveFlushers()).toEqual([]);
    expect(saves().map((c) => c!.content)).toEqual(['precious', 'precious', 'precious']);
    expect(hasFailedSave('a')).toBe(false);
  });

  it('says why a save was refused in a bar that lasts while it keeps failing, and keeps the text', async () => {
    installRefusalWatch();
    const gone =
      'This document no longer exists (it may have been deleted in another window). Your text is still in the editor: copy it or save it as a new document.';
    fake.fail('update_document_content', gone);
    const s = saver();
    text = 'the only copy';
    s.schedule();
    vi.advanceTimersByTime(300);
    await settle();
    expect(refusal.message).toBe(gone);
    expect(isUnsaved('a')).toBe(true);
    expect(appState.toast).toBe(null);
    // Long after a toast would have gone, the bar is still there.
    vi.advanceTimersByTime(60_000);
    text = 'the only copy, longer';
    s.schedule();
    vi.advanceTimersByTime(300);
    await settle();
    expect(refusal.message).toBe(gone);
    expect(saves().map((c) => c!.content)).toEqual(['the only copy', 'the only copy, longer']);
    expect(s.isPending).toBe(true);
    // A passing refusal ends with the text stored.
    fake.on('update_document_content', answer);
    text = 'the only copy, stored';
    s.schedule();
    vi.advanceTimersByTime(300);
    await settle();
    expect(isUnsaved('a')).toBe(false);
    expect(refusal.message).toBe(null);
  });
});
