// The page's script heap is collected in full at the writer's pauses: a
// chapter opened and its text settled, a view changed, a dialog closed.
//
// The engine collects its young generation often and its old one seldom;
// what a chapter left behind (its editor, its document, the wrappers of its
// DOM nodes, and with them the DOM and its text) is old by the time the
// writer leaves it, and would stay until the heap grew past the engine's
// own plan, which a long session never reaches. A full collection holds
// the page's thread for a moment (10 to 50 ms for a novel's chapter), so it
// waits until the writer's keys and pointer have been still for half a
// second (a writer's pause between words); keys and clicks meanwhile move it
// on.

import { collectPageHeap } from './shell';

/** How long after the pause's cause the collection comes, at the soonest (ms). */
export const PAUSE_SETTLE_MS = 400;
/** How long the keys and the pointer are to have been still (ms). */
export const PAUSE_STILL_MS = 500;
/** At most one collection in this long (ms). */
export const PAUSE_GAP_MS = 3000;

let timer: ReturnType<typeof setTimeout> | null = null;
let lastInput = 0;
let lastCollection = -Infinity;
let inFlight = false;

const noteInput = (): void => void (lastInput = Date.now());

// The input is followed only while a collection waits, so that no key pays
// for it otherwise.
function follow(on: boolean): void {
  const f = on ? window.addEventListener : window.removeEventListener;
  for (const type of ['keydown', 'pointerdown', 'wheel'] as const) f.call(window, type, noteInput, { capture: true });
}

/** Whether a collection waits for the pause (for the tests). */
export function collectionWaiting(): boolean {
  return timer !== null;
}

/** When the waiting collection is due, after `now` ms; 0 when it is due now. */
export function dueIn(now: number, since: { input: number; collection: number }): number {
  return Math.max(0, since.input + PAUSE_STILL_MS - now, since.collection + PAUSE_GAP_MS - now);
}

/** A pause of the writer's: the page's heap is collected once the writer has been still a moment. */
export function atWritersPause(): void {
  if (typeof window === 'undefined') return;
  if (timer !== null) clearTimeout(timer);
  else follow(true);
  arm(PAUSE_SETTLE_MS);
}

function arm(ms: number): void {
  timer = setTimeout(() => {
    const wait = dueIn(Date.now(), { input: lastInput, collection: lastCollection });
    if (wait > 0 || inFlight) {
      arm(Math.max(wait, 100));
      return;
    }
    timer = null;
    follow(false);
    inFlight = true;
    collectPageHeap()
      .catch(() => null)
      .finally(() => {
        inFlight = false;
        lastCollection = Date.now();
      });
  }, ms);
}
