// The close's wait for keys still on their way to the page.

import { describe, expect, it } from 'vitest';
import { INPUT_RECENT_MS, typedInputSettled, watchTypedInput } from '../../src/lib/stores/typedInput';

watchTypedInput(window);

const key = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

describe('typed input settled', () => {
  it('answers at once when nothing was typed lately', async () => {
    await sleep(INPUT_RECENT_MS + 20);
    let done = false;
    const waiting = typedInputSettled().then(() => (done = true));
    await Promise.resolve();
    await Promise.resolve();
    expect(done).toBe(true);
    await waiting;
  });

  it('waits while keys keep coming in, and answers once they stop', async () => {
    key();
    let done = false;
    const waiting = typedInputSettled().then(() => (done = true));
    const keysUntil = performance.now() + 300;
    while (performance.now() < keysUntil) {
      await sleep(30);
      expect(done).toBe(false);
      key();
    }
    const lastKey = performance.now();
    await waiting;
    expect(performance.now() - lastKey).toBeLessThan(1000);
  });

  it('gives up after its longest wait however fast the keys go on', async () => {
    key();
    let typing = true;
    const typist = (async () => {
      while (typing) {
        key();
        await sleep(10);
      }
    })();
    const start = performance.now();
    await typedInputSettled(250);
    expect(performance.now() - start).toBeLessThan(1000);
    typing = false;
    await typist;
  });
});
