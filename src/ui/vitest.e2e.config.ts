import { defineConfig } from 'vitest/config';

// Screen tests: the built page in Chromium. Run after `npm run build`.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    // The limits hold on two starved cores (CI runs on a machine whose load
    // nobody controls): a test's own, a wait's (WAIT_MS in tests/e2e/harness.ts)
    // and a poll's, which can take many seconds to see what it waits for; a
    // test or a poll that names its own limit keeps it.
    testTimeout: 180000,
    hookTimeout: 180000,
    expect: { poll: { timeout: 45000 } },
    // Each file starts its own page server, Chromium and test bridge in a
    // private home, and most of a screen test is waiting for the page: two
    // files at a time halve the time even on two cores.
    fileParallelism: true,
    maxWorkers: 2
  }
});
