// The pointer drag the binder and the outliner's table share: a press is no
// drag until the threshold, a drop sees its target only after the list's
// drag state is cleared, a cancel drops nothing, and nothing (ghost, edge
// scrolling, body styles) outlives the drag.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PointerDrag, type Press } from '../../src/lib/drag/pointerDrag';
import { settings } from '../../src/lib/stores/settings.svelte';

type P = Press & { id: string };

let frames: Map<number, FrameRequestCallback>;
let nextFrame = 1;
function runFrame(): void {
  const due = [...frames.values()];
  frames.clear();
  for (const f of due) f(0);
}

const at = (x: number, y: number) => ({ clientX: x, clientY: y }) as PointerEvent;

function setup(opts: { edgeScroll?: boolean; cursor?: string } = {}) {
  const list = document.createElement('div');
  list.getBoundingClientRect = () => ({ top: 100, bottom: 400, left: 0, right: 200, width: 200, height: 300 }) as DOMRect;
  document.body.appendChild(list);
  const log: string[] = [];
  let state: string | null = null;
  const drag = new PointerDrag<P, string>({
    scroller: () => list,
    edgeScroll: () => opts.edgeScroll ?? true,
    ghostOffset: 12,
    cursor: opts.cursor,
    start: (p) => {
      state = p.id;
      log.push(`start ${p.id}`);
    },
    ghost: () => {
      const g = document.createElement('div');
      g.setAttribute('data-testid', 'ghost');
      return g;
    },
    target: (_p, x, y) => (y > 250 ? `below@${x},${y}` : null),
    end: () => {
      state = null;
      log.push('end');
    },
    drop: (p, t) => log.push(`drop ${p.id} -> ${t} (state ${state})`)
  });
  return { drag, list, log, ghost: () => document.querySelector<HTMLElement>('[data-testid="ghost"]') };
}

beforeEach(() => {
  frames = new Map();
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => {
    frames.set(nextFrame, f);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (n: number) => frames.delete(n));
  settings.drag_threshold = 6;
});

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
  document.body.removeAttribute('style');
});

describe('pointer drag', () => {
  it('starts only once the pointer has moved the threshold, and a press without a drag drops nothing', () => {
    const { drag, log, ghost } = setup();
    drag.press({ id: 'a', x: 10, y: 200 });
    drag.move(at(13, 204));
    expect(log).toEqual([]);
    expect(ghost()).toBeNull();
    drag.up();
    drag.move(at(60, 300));
    expect(log).toEqual([]);

    settings.drag_threshold = 40;
    drag.press({ id: 'a', x: 10, y: 200 });
    drag.move(at(10, 230));
    expect(log).toEqual([]);
    drag.move(at(10, 241));
    expect(log).toEqual(['start a']);
    expect(drag.active).toBe(true);
  });

  it('keeps the ghost beside the pointer and drops the last target after clearing the drag state', () => {
    const { drag, log, ghost } = setup({ cursor: 'grabbing' });
    drag.press({ id: 'a', x: 10, y: 200 });
    drag.move(at(10, 260));
    expect(ghost()?.style.left).toBe('22px');
    expect(document.body.style.userSelect).toBe('none');
    expect(document.body.style.cursor).toBe('grabbing');
    drag.move(at(30, 300));
    expect(ghost()?.style.left).toBe('42px');
    drag.up();
    expect(log).toEqual(['start a', 'end', 'drop a -> below@30,300 (state null)']);
    expect(ghost()).toBeNull();
    expect(document.body.style.userSelect).toBe('');
    expect(document.body.style.cursor).toBe('');
    expect(drag.active).toBe(false);
  });

  it('drops with no target when the pointer last stood over none', () => {
    const { drag, log } = setup();
    drag.press({ id: 'a', x: 10, y: 200 });
    drag.move(at(10, 300));
    drag.move(at(10, 220));
    drag.up();
    expect(log.at(-1)).toBe('drop a -> null (state null)');
  });

  it('cancels without a drop, and a list that goes clears a running drag', () => {
    const { drag, log, ghost } = setup();
    drag.press({ id: 'a', x: 10, y: 200 });
    drag.move(at(10, 300));
    drag.cancel();
    drag.up();
    expect(log).toEqual(['start a', 'end']);
    expect(ghost()).toBeNull();

    drag.press({ id: 'b', x: 10, y: 200 });
    drag.move(at(10, 300));
    drag.dispose();
    expect(log).toEqual(['start a', 'end', 'start b', 'end']);
    expect(ghost()).toBeNull();
    expect(frames.size).toBe(0);
  });

  it('scrolls the list near its edges while dragging, faster closer in, and stops when the drag ends', () => {
    const { drag, list } = setup();
    Object.defineProperty(list, 'scrollTop', { value: 500, writable: true });
    drag.press({ id: 'a', x: 10, y: 200 });
    drag.move(at(10, 130)); // 30 px below the top edge
    runFrame();
    expect(list.scrollTop).toBe(493);
    drag.move(at(10, 385)); // 15 px above the bottom edge
    runFrame();
    expect(list.scrollTop).toBeCloseTo(503.5);
    drag.move(at(10, 250)); // the middle
    runFrame();
    expect(list.scrollTop).toBeCloseTo(503.5);
    drag.up();
    expect(frames.size).toBe(0);
  });

  it('does not scroll a list whose owner turns edge scrolling off for the press', () => {
    const { drag, list } = setup({ edgeScroll: false });
    Object.defineProperty(list, 'scrollTop', { value: 500, writable: true });
    drag.press({ id: 'a', x: 10, y: 200 });
    drag.move(at(10, 120));
    expect(frames.size).toBe(0);
    expect(list.scrollTop).toBe(500);
  });
});
