import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState, updateDocContent } from '../../src/lib/stores/app.svelte';
import {
  addToWritingBurst,
  flushActiveMinutes,
  flushAllBursts,
  localTimestamp,
  pendingActiveSeconds,
  resetBursts,
  tickIfActive
} from '../../src/lib/editor/bursts';
import { FakeTransport } from './fake-transport';

const settle = () => vi.advanceTimersByTimeAsync(0);

let fake: FakeTransport;
const sentBursts = () => fake.calls.filter((c) => c.cmd === 'record_writing_burst').map((c) => c.args!.burst as any);
const sentMinutes = () => fake.calls.filter((c) => c.cmd === 'record_writing_minutes').map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 5, 1, 9, 0, 0));
  fake = new FakeTransport('main');
  setTransport(fake);
  resetClientState();
  resetAppState();
  resetBursts();
});

afterEach(() => {
  resetBursts();
  vi.useRealTimers();
});

describe('writing bursts', () => {
  it('sends the burst of A with its start time when B is edited', async () => {
    addToWritingBurst('a', 'Alpha', 5, 30);
    const startedA = localTimestamp();
    vi.advanceTimersByTime(20_000);
    addToWritingBurst('b', 'Beta', 2, 10);
    await settle();
    expect(sentBursts()).toEqual([
      {
        at: startedA,
        doc_id: 'a',
        doc_name: 'Alpha',
        kind: 'edit',
        words_added: 5,
        words_removed: 0,
        chars_added: 30,
        chars_removed: 0,
        pasted_words: 0,
        pasted_chars: 0
      }
    ]);
  });

  it('sums the deltas of several saves and sends after 45 s of quiet', async () => {
    addToWritingBurst('a', 'Alpha', 12, 60);
    vi.advanceTimersByTime(44_000);
    addToWritingBurst('a', '', -3, -15);
    vi.advanceTimersByTime(44_999);
    await settle();
    expect(sentBursts()).toEqual([]);
    vi.advanceTimersByTime(1);
    await settle();
    const [b] = sentBursts();
    expect(b).toMatchObject({ doc_name: 'Alpha', words_added: 12, words_removed: 3, chars_added: 60, chars_removed: 15 });
  });

  it.each([
    ['pasted over a larger selection', [[20, 100, 200, 1000]], 20, 100],
    ['pasted then partly deleted', [[200, 1000, 200, 1000], [-150, -700, 0, 0]], 200, 1000]
  ])('counts pasted words no higher than the words added: %s', async (_name, saves, words, chars) => {
    for (const [w, c, pw, pc] of saves) addToWritingBurst('a', 'Alpha', w, c, pw, pc);
    await flushAllBursts();
    expect(sentBursts()[0]).toMatchObject({ pasted_words: words, pasted_chars: chars });
  });

  it('opens nothing and restarts no timer for a save without change', async () => {
    addToWritingBurst('a', 'Alpha', 0, 0);
    await flushAllBursts();
    expect(sentBursts()).toEqual([]);
    addToWritingBurst('a', 'Alpha', 1, 5);
    vi.advanceTimersByTime(30_000);
    addToWritingBurst('a', 'Alpha', 0, 0);
    vi.advanceTimersByTime(15_000);
    await settle();
    expect(sentBursts()).toHaveLength(1);
  });
});

describe('active minutes', () => {
  function tick(n: number) {
    for (let i = 0; i < n; i++) {
      appState.lastEditTimestamp = Date.now();
      tickIfActive();
      vi.advanceTimersByTime(1000);
    }
  }

  it('sends one minute at the 60th second and keeps the remainder', async () => {
    tick(61);
    await settle();
    expect(sentMinutes()).toEqual([{ minutes: 1 }]);
    expect(pendingActiveSeconds()).toBe(1);
    expect(Object.values(appState.projectTimeActivity ?? {})).toEqual([1]);
  });

  it('sends nothing for 59 seconds and a close', async () => {
    tick(59);
    await flushActiveMinutes();
    expect(sentMinutes()).toEqual([]);
  });

  it('counts no second without typing in the last 90 s', () => {
    appState.lastEditTimestamp = 0;
    tickIfActive();
    appState.lastEditTimestamp = Date.now() - 90_001;
    tickIfActive();
    expect(pendingActiveSeconds()).toBe(0);
  });

  it('counts no second when only the store took new text (an editor normalising what it loaded)', () => {
    appState.documents = [{ id: 'a', parent_id: null, name: 'Alpha', doc_type: 'scene', content: '<p>Old</p>' } as any];
    updateDocContent('a', '{"type":"doc","content":[]}');
    tickIfActive();
    expect(appState.lastEditTimestamp).toBe(0);
    expect(pendingActiveSeconds()).toBe(0);
  });
});
