import { defineConfig } from 'vitest/config';

// Screen tests: the built page in Chromium. Run after `npm run build`.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    // A loaded machine (CI has two cores) can take seconds to draw what a
    // poll waits for; a poll that names its own timeout keeps it.
    expect: { poll: { timeout: 15000 } },
    // Each file starts its own page server, Chromium and test bridge in a
    // private home, and most of a screen test is waiting for the page: two
    // files at a time halve the time even on two cores.
    fileParallelism: true,
    maxWorkers: 2
  }
});
