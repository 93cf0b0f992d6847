// The contract between the back end's view records and the page's types,
// checked against the real program's command table (cmd-harness).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: { environment: 'node', include: ['tests/contract/**/*.test.ts'], testTimeout: 240_000 },
});
