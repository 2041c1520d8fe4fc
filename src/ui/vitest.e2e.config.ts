import { defineConfig } from 'vitest/config';

// Screen tests: the built page in Chromium. Run after `npm run build`.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 30000,
    fileParallelism: false
  }
});
