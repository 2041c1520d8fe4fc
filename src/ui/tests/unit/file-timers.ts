// Set up before every unit test file: the timers a file leaves set are
// cleared when it ends.
//
// Code under test waits on timers of its own (the spelling and mention
// rebuilds, the save after a pause, a toast's close, the splash's fade). One
// still set when its file ends would fire after the file's page is torn down,
// find no window there (requestAnimationFrame, document) and fail the whole
// run with an error no test owns; on a busy machine the file ends sooner,
// against those waits, than on a fast one. Nothing of a file may run after
// it, so its timers go with it.

import { afterAll } from 'vitest';

type Handle = ReturnType<typeof setTimeout>;

const live = new Set<Handle>();
const realSetTimeout = globalThis.setTimeout;
const realClearTimeout = globalThis.clearTimeout;
const realSetInterval = globalThis.setInterval;
const realClearInterval = globalThis.clearInterval;

function keepingProperties<T extends object>(wrapper: T, real: object): T {
  // util.promisify and friends read properties of the real function
  Object.defineProperties(wrapper, Object.getOwnPropertyDescriptors(real));
  return wrapper;
}

globalThis.setTimeout = keepingProperties(
  ((handler: (...a: unknown[]) => void, ms?: number, ...args: unknown[]) => {
    const handle: Handle = realSetTimeout(
      (...a: unknown[]) => {
        live.delete(handle);
        handler(...a);
      },
      ms,
      ...args
    );
    live.add(handle);
    return handle;
  }) as typeof setTimeout,
  realSetTimeout
);

globalThis.setInterval = keepingProperties(
  ((handler: (...a: unknown[]) => void, ms?: number, ...args: unknown[]) => {
    const handle = realSetInterval(handler, ms, ...args);
    live.add(handle);
    return handle;
  }) as typeof setInterval,
  realSetInterval
);

function forgetting<T extends (handle?: Handle) => void>(real: T): T {
  return keepingProperties(((handle?: Handle) => {
    if (handle !== undefined) live.delete(handle);
    real(handle);
  }) as T, real);
}
globalThis.clearTimeout = forgetting(realClearTimeout);
globalThis.clearInterval = forgetting(realClearInterval);

// Registered before the file's own hooks, so it runs after all of them
// (after hooks run last-registered first): an editor a file destroys in its
// own afterAll may still set a timer while it goes.
afterAll(() => {
  for (const handle of live) realClearTimeout(handle);
  live.clear();
});
