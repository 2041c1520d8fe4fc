import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AfterFrame } from '../../src/lib/editor/afterFrame';

// Frames come only when the test draws one; tasks run when the timers advance.
let frames: FrameRequestCallback[] = [];
function drawFrame(): void {
  const now = frames;
  frames = [];
  for (const f of now) f(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('work run after the next drawn frame', () => {
  it('runs each waiting work once, in the order asked, in one task after the frame', () => {
    const seen: string[] = [];
    const a = new AfterFrame(() => seen.push('a'));
    const b = new AfterFrame(() => seen.push('b'));
    a.schedule();
    b.schedule();
    a.schedule();
    expect(frames.length).toBe(1);
    vi.runAllTimers();
    expect(seen).toEqual([]);
    drawFrame();
    expect(seen).toEqual([]);
    vi.runAllTimers();
    expect(seen).toEqual(['a', 'b']);
    expect(a.pending || b.pending).toBe(false);
  });

  it('leaves work asked for after the frame to the next frame', () => {
    const seen: string[] = [];
    const a = new AfterFrame(() => seen.push('a'));
    const b = new AfterFrame(() => seen.push('b'));
    a.schedule();
    drawFrame();
    b.schedule();
    vi.runAllTimers();
    expect(seen).toEqual(['a']);
    drawFrame();
    vi.runAllTimers();
    expect(seen).toEqual(['a', 'b']);
  });

  it('runs nothing cancelled, and an ask again after a cancel waits for its own frame', () => {
    const seen: string[] = [];
    const a = new AfterFrame(() => seen.push('a'));
    a.schedule();
    drawFrame();
    a.cancel();
    a.schedule();
    vi.runAllTimers();
    expect(seen).toEqual([]);
    expect(a.pending).toBe(true);
    drawFrame();
    vi.runAllTimers();
    expect(seen).toEqual(['a']);
  });

  it('lets work that asks again while running wait for the next frame', () => {
    let runs = 0;
    const a: AfterFrame = new AfterFrame(() => {
      runs++;
      if (runs === 1) a.schedule();
    });
    a.schedule();
    drawFrame();
    vi.runAllTimers();
    expect(runs).toBe(1);
    expect(a.pending).toBe(true);
    drawFrame();
    vi.runAllTimers();
    expect(runs).toBe(2);
  });
});
