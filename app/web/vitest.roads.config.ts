// The roads: the real program in its real window, driven through
// WebKitWebDriver like a person would. CTest runs each file on its own.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/roads/**/*.road.ts'],
    testTimeout: 240_000,
    // CTest gives each file five minutes; the last seconds are for the world's stop.
    env: { ROAD_FILE_MS: '270000' },
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
