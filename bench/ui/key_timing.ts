// The page side of the interface benchmarks that press keys: every key is
// timed from key-down to the next drawn frame (the frame's callbacks, then a
// task once it is drawn).

export interface KeyTimer {
  /** Waits for the timing of the key about to be pressed (NaN when none comes within 3 s). */
  next(): Promise<number>;
  /** The timings taken so far (for runners that cannot wait on a promise). */
  count(): number;
  samples(): number[];
}

export function timeKeys(): KeyTimer {
  const samples: number[] = [];
  let pending: ((ms: number) => void) | null = null;
  document.addEventListener(
    'keydown',
    () => {
      const t0 = performance.now();
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          const ms = performance.now() - t0;
          samples.push(ms);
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
    samples: () => [...samples]
  };
}
