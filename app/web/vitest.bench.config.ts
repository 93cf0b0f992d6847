// The window's benchmarks: the real program and window, measured over time.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: { environment: 'node', include: ['bench/**/*.bench.ts'], hookTimeout: 120_000 },
});
