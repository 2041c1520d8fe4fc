// The page side of the interface benchmarks that press keys: every key is
// timed from key-down to the next drawn frame (the frame's callbacks, then a
// task once it is drawn).

/**
 * Where one key's time went, in ms from its key-down: the key's handlers are
 * done (the last before-input listener has run), the browser has put the
 * character in (the first input listener starts), the page has handled
 * the input (the last input listener, with the editor's reading of the
 * change, is done), the frame starts (its first callback) and the frame is
 * drawn (the sample itself). NaN where a key made no input event.
 */
export interface KeyPhases {
  handlersDone: number;
  inserted: number;
  handled: number;
  frame: number;
  drawn: number;
}

export interface KeyTimer {
  /** Waits for the timing of the key about to be pressed (NaN when none comes within 3 s). */
  next(): Promise<number>;
  /** The timings taken so far (for runners that cannot wait on a promise). */
  count(): number;
  samples(): number[];
  /** The phases of each sample, in the same order. */
  phases(): KeyPhases[];
}

export function timeKeys(): KeyTimer {
  const samples: number[] = [];
  const phases: KeyPhases[] = [];
  let pending: ((ms: number) => void) | null = null;
  let current: { t0: number; handlersDone: number; inserted: number; handled: number } | null = null;
  window.addEventListener('beforeinput', () => {
    if (current) current.handlersDone = performance.now() - current.t0;
  });
  window.addEventListener(
    'input',
    () => {
      if (current && Number.isNaN(current.inserted)) current.inserted = performance.now() - current.t0;
    },
    true
  );
  window.addEventListener('input', () => {
    if (current) current.handled = performance.now() - current.t0;
  });
  document.addEventListener(
    'keydown',
    () => {
      const t0 = performance.now();
      const key = { t0, handlersDone: NaN, inserted: NaN, handled: NaN };
      current = key;
      requestAnimationFrame(() => {
        const frame = performance.now() - t0;
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          const ms = performance.now() - t0;
          samples.push(ms);
          phases.push({ handlersDone: key.handlersDone, inserted: key.inserted, handled: key.handled, frame, drawn: ms });
          if (current === key) current = null;
          pending?.(ms);
          pending = null;
        };
        ch.port2.postMessage(null);
      });
    },
    true
  );
  return {
    next: () =>
      new Promise((resolve) => {
        const t = setTimeout(() => resolve(NaN), 3000);
        pending = (ms) => {
          clearTimeout(t);
          resolve(ms);
        };
      }),
    count: () => samples.length,
    samples: () => [...samples],
    phases: () => phases.map((p) => ({ ...p }))
  };
}
