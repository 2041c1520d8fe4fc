import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import { atWritersPause, collectionWaiting, PAUSE_GAP_MS, PAUSE_SETTLE_MS, PAUSE_STILL_MS } from '../../src/lib/client/heap';
import { keepPanePlace, keptPanePlaces, pageEndOf, restoredNotice } from '../../src/lib/boot/restored';
import { FakeTransport } from './fake-transport';

describe('a page loaded again after its web process ended', () => {
  it.each([
    ['?restored=crashed', 'crashed'],
    ['?restored=memory', 'memory'],
    ['?restored=other', null],
    ['', null],
    ['?x=1&restored=memory', 'memory']
  ])('reads %j as %s', (search, end) => {
    expect(pageEndOf(search)).toBe(end);
  });

  it('says whether the memory limit ended it', () => {
    expect(restoredNotice('memory')).toMatch(/memory/);
    expect(restoredNotice('crashed')).not.toMatch(/memory/);
  });

  it('keeps the place of each pane and drops what is not a place', () => {
    localStorage.clear();
    keepPanePlace('default', { docId: 'c1', from: 40, to: 40, scroll: 900, place: { index: 12, top: -3 } });
    keepPanePlace('pane-2', { docId: 'c2', from: 5, to: 9, scroll: 0, place: null });
    keepPanePlace('default', { docId: 'c3', from: 7, to: 7, scroll: 120, place: { index: 2, top: 4 } });
    const raw = JSON.parse(localStorage.getItem('parvel.placesBeforeEnd')!);
    raw.broken = { docId: 'c4', from: 'x' };
    localStorage.setItem('parvel.placesBeforeEnd', JSON.stringify(raw));
    expect(keptPanePlaces()).toEqual({
      default: { docId: 'c3', from: 7, to: 7, scroll: 120, place: { index: 2, top: 4 } },
      'pane-2': { docId: 'c2', from: 5, to: 9, scroll: 0, place: null }
    });
    // The panes of each new page have new ids: only the latest few are kept.
    for (let i = 0; i < 10; i++) keepPanePlace(`pane-${i + 10}`, { docId: `d${i}`, from: i, to: i, scroll: 0, place: null });
    expect(Object.keys(keptPanePlaces())).toEqual(['pane-16', 'pane-17', 'pane-18', 'pane-19']);
    localStorage.setItem('parvel.placesBeforeEnd', 'not json');
    expect(keptPanePlaces()).toEqual({});
  });
});

describe("the page's heap collected at the writer's pauses", () => {
  let fake: FakeTransport;
  const collections = () => fake.calls.filter((c) => c.cmd === 'plugin:webview|collect_heap').length;
  const key = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));

  // Each test's clock starts well past the one before (the module keeps when it last collected).
  let clock = Date.now();
  beforeEach(() => {
    vi.useFakeTimers({ now: (clock += 3_600_000) });
    fake = new FakeTransport('main').on('plugin:webview|collect_heap', 12.5);
    setTransport(fake);
  });

  afterEach(async () => {
    await vi.advanceTimersByTimeAsync(60_000);
    vi.useRealTimers();
  });

  it('collects once after a pause, however many pauses came together', async () => {
    await vi.advanceTimersByTimeAsync(PAUSE_GAP_MS);
    atWritersPause();
    atWritersPause();
    await vi.advanceTimersByTimeAsync(PAUSE_SETTLE_MS - 10);
    expect(collections()).toBe(0);
    await vi.advanceTimersByTimeAsync(PAUSE_STILL_MS);
    expect(collections()).toBe(1);
    expect(collectionWaiting()).toBe(false);
  });

  it('waits while keys come, and collects once they stop', async () => {
    await vi.advanceTimersByTimeAsync(PAUSE_GAP_MS);
    atWritersPause();
    for (let i = 0; i < 30; i++) {
      key();
      await vi.advanceTimersByTimeAsync(PAUSE_STILL_MS / 3);
    }
    expect(collections()).toBe(0);
    await vi.advanceTimersByTimeAsync(PAUSE_STILL_MS + 200);
    expect(collections()).toBe(1);
  });

  it('leaves a gap between two collections', async () => {
    await vi.advanceTimersByTimeAsync(PAUSE_GAP_MS);
    atWritersPause();
    await vi.advanceTimersByTimeAsync(PAUSE_SETTLE_MS + PAUSE_STILL_MS);
    expect(collections()).toBe(1);
    atWritersPause();
    await vi.advanceTimersByTimeAsync(PAUSE_SETTLE_MS + 100);
    expect(collections()).toBe(1);
    await vi.advanceTimersByTimeAsync(PAUSE_GAP_MS);
    expect(collections()).toBe(2);
  });
});
