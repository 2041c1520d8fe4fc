import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QuietTimer } from '../../src/lib/editor/quietTimer';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Each case: the calls (at ms, with a delay), and when the work must have run.
describe('a wait that starts again at every call', () => {
  it.each([
    ['one call', [[0, 300]], [300]],
    ['calls closer than the delay run once, the delay after the last', [[0, 300], [100, 300], [250, 300], [520, 300]], [820]],
    ['a pause longer than the delay runs the work in between', [[0, 300], [400, 300], [450, 300]], [300, 750]],
    ['a shorter delay brings the work forward', [[0, 450], [100, 0]], [100]],
    ['a longer delay after a shorter one waits the longer', [[0, 100], [50, 550]], [600]]
  ] as const)('%s', (_name, calls, runs) => {
    const seen: number[] = [];
    const start = Date.now();
    const t = new QuietTimer(() => seen.push(Date.now() - start));
    let clock = 0;
    for (const [at, ms] of calls) {
      vi.advanceTimersByTime(at - clock);
      clock = at;
      t.restart(ms);
    }
    vi.advanceTimersByTime(2000);
    expect(seen).toEqual(runs);
    expect(t.pending).toBe(false);
  });

  it('keeps one timer however many calls come', () => {
    const set = vi.spyOn(globalThis, 'setTimeout');
    const t = new QuietTimer(() => {});
    for (let i = 0; i < 50; i++) {
      t.restart(550);
      vi.advanceTimersByTime(20);
    }
    // The first timer, then one more when it fires before the deadline.
    expect(set.mock.calls.length).toBeLessThanOrEqual(3);
    set.mockRestore();
  });

  it('runs nothing once cancelled, and can wait again after', () => {
    const run = vi.fn();
    const t = new QuietTimer(run);
    t.restart(100);
    t.cancel();
    vi.advanceTimersByTime(500);
    expect(run).not.toHaveBeenCalled();
    t.restart(100);
    vi.advanceTimersByTime(100);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
