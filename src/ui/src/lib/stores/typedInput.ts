// Keys the page has not taken yet. The window hands the page one key at a
// time and the next only once the page has taken the last; a close or a
// switch of books asked meanwhile comes in ahead of the keys still waiting.
// Before anything is stored, the page lets those keys in: it waits until
// two frames and a short while go by with no key, which only happens once
// the queue is empty (on a busy machine the window may take a while to hand
// over the next key, hence the while beside the frames).

const INPUT_EVENTS = ['keydown', 'keyup', 'beforeinput', 'input', 'compositionend'] as const;

/** A run of keys is over once this long went by without one (ms). */
export const INPUT_RECENT_MS = 400;
/** How long the page must go without a key for the keys to count as all in (ms). */
export const INPUT_QUIET_MS = 150;
/** The longest the wait lasts, however fast the keys go on (ms). */
export const INPUT_SETTLE_MAX_MS = 3000;

let seen = 0;
let lastAt = Number.NEGATIVE_INFINITY;
let installed = false;

function noteInput(): void {
  seen += 1;
  lastAt = performance.now();
}

/** Follows the page's key and text input (once; at start). */
export function watchTypedInput(target: EventTarget | undefined = typeof window === 'undefined' ? undefined : window): void {
  if (installed || !target) return;
  installed = true;
  for (const name of INPUT_EVENTS) target.addEventListener(name, noteInput, { capture: true, passive: true });
}

/** Two frames drawn, or a short time when the page draws none (a hidden window). */
function twoFrames(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, 100);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() => requestAnimationFrame(finish));
  });
}

/**
 * Resolves once the keys typed before the call have all been handled: at
 * once when nothing was typed lately, else once two frames and
 * `INPUT_QUIET_MS` went by with no key (at most `maxMs`).
 */
export async function typedInputSettled(maxMs = INPUT_SETTLE_MAX_MS): Promise<void> {
  const start = performance.now();
  if (start - lastAt > INPUT_RECENT_MS) return;
  for (;;) {
    const before = seen;
    await twoFrames();
    const quiet = performance.now() - lastAt;
    if (performance.now() - start >= maxMs) return;
    if (seen === before && quiet >= INPUT_QUIET_MS) return;
    if (quiet < INPUT_QUIET_MS) await new Promise<void>((resolve) => setTimeout(resolve, INPUT_QUIET_MS - quiet));
  }
}
